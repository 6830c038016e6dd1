#!/usr/bin/env bash
# make test-windows: one Wine prefix for the whole run, made here and removed after it; in it the
# unit tests of mailsift_tests.exe, the end-to-end cases against mailsift.exe and their dry runs,
# several at once (the Wine server stays up between them, so each start is quick), a Ctrl-C
# on the console, and runs stopped at random and run again.
#   test_under_wine.sh WINDOWS_BUILD_DIR JOBS
set -euo pipefail
build=$(realpath "$1")
jobs=$2
src=$(realpath "$(dirname "$0")/../..")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-wine-XXXXXX")
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
unset DISPLAY
trap 'wineserver --kill 2>/dev/null || true; rm -rf "$scratch"' EXIT

start=$SECONDS
mkdir "$WINEPREFIX"
wineserver --persistent
wineboot --init >/dev/null 2>&1
echo "Wine prefix made in $((SECONDS - start)) s"

if [ -e "$build/mailsift_tests.exe" ]; then
  (cd "$scratch" && wine "$build/mailsift_tests.exe" --gtest_brief=1)
else
  echo "no mailsift_tests.exe (GoogleTest sources missing): the unit tests are left out"
fi
for mode in "" --dry-run; do
  python3 "$src/tests/e2e/run_cases.py" --binary "$build/mailsift.exe" \
    --cases "$src/tests/e2e/cases" --wine --wine-prefix "$WINEPREFIX" --jobs "$jobs" $mode
done
python3 "$src/tests/verify/verify_after_runs.py" --binary "$build/mailsift.exe" --wine
# A script of a few fixed cases is run once more when it fails, its first failure shown: on a
# loaded machine a Wine process now and then fails to start, which says nothing of mailsift
# (the case runner does the same for each case).
again_on_failure() {
  "$@" && return 0
  echo "failed once; again: $*"
  "$@"
}
again_on_failure python3 "$src/tests/windows/ctrl_c_stops_a_waiting_run.py" --binary "$build/mailsift.exe" \
  --cases "$src/tests/e2e/cases"
again_on_failure python3 "$src/tests/windows/held_destinations.py" --binary "$build/mailsift.exe" \
  --holder "$build/hold_file.exe"
again_on_failure python3 "$src/tests/windows/executable_folder.py" --binary "$build/mailsift.exe" \
  --cases "$src/tests/e2e/cases"
again_on_failure python3 "$src/tests/windows/progress_on_the_console.py" --binary "$build/mailsift.exe"
# A rerun that names the inputs otherwise ("./", other case, a full path, another order, some
# of them) resumes the stopped run; what stands at the record's name is never written through;
# an input done is skipped only while its mails are there.
again_on_failure python3 "$src/tests/robust/resume_cases.py" --binary "$build/mailsift.exe" \
  --faults /dev/null --wine rerun_typed_otherwise_resumes_the_stopped_run \
  rerun_in_another_order_or_of_some_inputs_resumes_the_stopped_run \
  what_stands_at_the_records_name_is_never_written_through \
  a_file_at_the_records_name_that_holds_no_record_is_said \
  an_input_done_is_skipped_only_while_its_mails_are_there \
  a_rerun_in_another_order_cuts_the_torn_mail_first
# Runs at once: a run that waits for a destination a writer holds keeps its claim on its input,
# so no other run sorts that input again; two runs, each the other's destination, never wait for
# each other for ever.
again_on_failure python3 "$src/tests/robust/resume_cases.py" --binary "$build/mailsift.exe" \
  --faults /dev/null --wine run_waiting_for_a_destination_keeps_its_input \
  two_runs_at_once_crossing_two_inputs
again_on_failure python3 "$src/tests/robust/input_locks.py" --binary "$build/mailsift.exe" --wine
# The upload into a real Dovecot on 127.0.0.1 through Winsock and Schannel: imaps with a CA
# file, STARTTLS, a wrong password, certificates that fail, Japanese folders, a cut connection;
# every mail once, as imaplib counts and fetches them (the cases that kill a process are Linux's).
again_on_failure python3 "$src/tests/upload/upload_to_dovecot.py" --binary "$build/mailsift.exe" --wine
# The sign-in with an OAuth 2 token that cmd.exe's command prints, and the folder names on the
# wire (UTF-8 where the server enables UTF8=ACCEPT), each against a small server on loopback.
python3 "$src/tests/upload/xoauth2_sign_in.py" --binary "$build/mailsift.exe" --wine
python3 "$src/tests/upload/utf8_folder_names.py" --binary "$build/mailsift.exe" --wine
# Runs killed, or stopped by a full disk, at random instants and run again until they end: the
# tree of a run never stopped.
python3 "$src/tests/robust/resume_after_stops.py" --binary "$build/mailsift.exe" --wine
echo "Windows tests done in $((SECONDS - start)) s"
