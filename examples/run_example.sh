#!/usr/bin/env bash
# Runs mailsift on the shipped example in a scratch directory and shows what it did.
#   run_example.sh BINARY           show the run (make demo)
#   run_example.sh BINARY --check   compare the files it made with examples/expected (a test)
set -euo pipefail
binary=$(realpath "$1")
mode=${2:-show}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-demo-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cp "$here/mailsift.INI" "$here/INBOX.TXT" "$scratch/"
cd "$scratch"

if [ "$mode" = --check ]; then
  LC_ALL=C "$binary" INBOX.TXT >stdout 2>stderr || { echo "exit status $?"; cat stderr; exit 1; }
  cmp -s stdout "$here/expected.stdout" || { echo "stdout differs"; diff <(iconv -f CP932 -t UTF-8 stdout) <(iconv -f CP932 -t UTF-8 "$here/expected.stdout"); exit 1; }
  [ ! -s stderr ] || { echo "unexpected messages:"; cat stderr; exit 1; }
  diff -r "$scratch/sorted" "$here/expected/sorted" && echo "1 passed, 0 failed"
  exit $?
fi

# The tool speaks Shift-JIS; show it in the terminal's UTF-8.
to_terminal() { iconv -f CP932 -t UTF-8; }
echo "\$ mailsift INBOX.TXT        (in $scratch)"
LC_ALL=C "$binary" INBOX.TXT 2>&1 | to_terminal
echo
echo "The files it made under sorted/:"
find sorted -type f | sort | while read -r f; do
  printf '  %-24s %3d mails\n' "$f" "$(( $(tr -cd '\f' <"$f" | wc -c) + 1 ))"
done
echo
echo "sorted/NEWS/1999/05.TXT:"
to_terminal <sorted/NEWS/1999/05.TXT | sed 's/\r$//; s/^/  | /'
