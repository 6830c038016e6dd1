#!/usr/bin/env bash
# Runs every fuzz target of a MAILSIFT_FUZZ build for a bounded time on the kept seed corpus.
# New inputs go to BUILD/corpus/<target>, crashing ones to BUILD/artifacts/. Fails when any
# target finds a crash, a leak or a sanitizer report.
# usage: run_fuzzers.sh BUILD SECONDS
set -uo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in ini_reader mail_date mailbox_split header_decode header_walks mail_standard destination_split; do
  mkdir -p "$build/corpus/$target" "$build/artifacts"
  log="$build/fuzz_$target.log"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1
  result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$result" -ne 0 ]; then
    status=1
    echo "fuzz_$target: FAILED after ${runs:-?} executions (exit $result); see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5
  else
    echo "fuzz_$target: ${runs:-?} executions in ${seconds}s, no finding"
  fi
done
exit $status
