#!/usr/bin/env bash
# Where mailsift spends its time on the benchmark data: system calls per mail (strace -c) and
# instruction counts per function (callgrind, which counts reproducibly, unlike a timer).
#   bench/profile.sh BINARY WORKDIR [MAILS_STRACE] [MAILS_CALLGRIND]
# Uses the cached mailboxes of run_bench.py when they are there, else generates them.
# Writes WORKDIR/profile/{strace,callgrind}-CONFIG.txt and prints the summaries.
set -euo pipefail
binary=$(realpath "$1")
work=$(realpath -m "$2")
n_strace=${3:-20000}
n_callgrind=${4:-2000}
here=$(cd "$(dirname "$0")" && pwd)
out="$work/profile"
mkdir -p "$out" "$work/data"

mailbox() {  # the path of the cached mailbox of $1 mails
  local key
  key=$(sha256sum "$here/gen_mailbox.py" | cut -c1-8)
  local box="$work/data/mailbox-$1-1999-$key.txt"
  if [ ! -f "$box" ]; then
    python3 "$here/gen_mailbox.py" --mails "$1" --seed 1999 --out "$box.part" --mbox "${box%.txt}.mbox"
    mv "$box.part" "$box"
  fi
  echo "$box"
}

box_s=$(mailbox "$n_strace")
box_c=$(mailbox "$n_callgrind")
for config in simple worst; do
  run="$out/run-$config"
  rm -rf "$run"; mkdir -p "$run"
  cp "$here/config/$config.INI" "$run/mailsift.INI"
  (cd "$run" && LC_ALL=C strace -f -c -o "$out/strace-$config.txt" "$binary" "$box_s" >/dev/null)
  echo "== strace -c, $config, $n_strace mails (calls per mail in the last column)"
  awk -v n="$n_strace" '/^ *[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && !/total/ {
      calls = $4; name = $NF; printf "  %-14s %9d calls %7.2f per mail\n", name, calls, calls / n }
    /total/ { printf "  %-14s %9d calls %7.2f per mail\n", "total", $4, $4 / n }' \
    "$out/strace-$config.txt"
  rm -rf "$run"; mkdir -p "$run"
  cp "$here/config/$config.INI" "$run/mailsift.INI"
  (cd "$run" && LC_ALL=C valgrind --tool=callgrind --callgrind-out-file="$out/callgrind-$config.out" \
    "$binary" "$box_c" >/dev/null 2>"$out/valgrind-$config.log")
  callgrind_annotate --inclusive=no "$out/callgrind-$config.out" 2>/dev/null \
    | sed -n '1,60p' >"$out/callgrind-$config.txt"
  callgrind_annotate --inclusive=yes "$out/callgrind-$config.out" 2>/dev/null \
    | sed -n '1,60p' >"$out/callgrind-inclusive-$config.txt"
  echo "== callgrind, $config, $n_callgrind mails: self instructions (Ir) by function"
  grep -E '^ *[0-9,]+ ' "$out/callgrind-$config.txt" | head -16 | sed 's/^/  /'
  rm -rf "$run"
done
