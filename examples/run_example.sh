#!/usr/bin/env bash
# Runs mailsift on the shipped example and shows what it did.
#   run_example.sh BINARY --into DIR   run in DIR (emptied first) and leave the result there
#                                      (make demo)
#   run_example.sh BINARY --check      run in a scratch directory and compare the files it made
#                                      with examples/expected, and what --verify says of them
#                                      with examples/expected.verify.stdout (a test)
set -euo pipefail
binary=$(realpath "$1")
mode=${2:---check}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$mode" = --check ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-demo-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  cp "$here/mailsift.INI" "$here/INBOX.TXT" "$scratch/"
  cd "$scratch"
  # The example is the layout a user starts from: `mailsift --check && mailsift ...` must go on.
  LC_ALL=C "$binary" --check >check.out 2>check.err ||
    { echo "--check on the example: exit status $?"; iconv -f CP932 -t UTF-8 check.err; exit 1; }
  rm check.out check.err
  LC_ALL=C "$binary" INBOX.TXT >stdout 2>stderr || { echo "exit status $?"; cat stderr; exit 1; }
  cmp -s stdout "$here/expected.stdout" || { echo "stdout differs"; diff <(iconv -f CP932 -t UTF-8 stdout) <(iconv -f CP932 -t UTF-8 "$here/expected.stdout"); exit 1; }
  [ ! -s stderr ] || { echo "unexpected messages:"; cat stderr; exit 1; }
  diff -r "$scratch/sorted" "$here/expected/sorted" || exit 1
  LC_ALL=C "$binary" --verify INBOX.TXT >stdout 2>stderr || { echo "--verify: exit status $?"; cat stdout stderr; exit 1; }
  cmp -s stdout "$here/expected.verify.stdout" || { echo "--verify: stdout differs"; diff <(iconv -f CP932 -t UTF-8 stdout) <(iconv -f CP932 -t UTF-8 "$here/expected.verify.stdout"); exit 1; }
  [ ! -s stderr ] || { echo "--verify: unexpected messages:"; cat stderr; exit 1; }
  echo "1 passed, 0 failed"
  exit 0
fi

[ "$mode" = --into ] && [ $# -eq 3 ] || { echo "usage: $0 BINARY --into DIR | --check" >&2; exit 2; }
demo=$3
rm -rf "$demo"
mkdir -p "$demo"
demo=$(realpath "$demo")
cp "$here/mailsift.INI" "$here/INBOX.TXT" "$demo/"
cd "$demo"

# The tool speaks Shift-JIS; show it in the terminal's UTF-8.
to_terminal() { iconv -f CP932 -t UTF-8; }
echo "\$ cd $demo && mailsift INBOX.TXT"
LC_ALL=C "$binary" INBOX.TXT 2>&1 | to_terminal
echo
echo "The result is in $demo (emptied at the next make demo):"
find . -mindepth 1 | sort | while read -r path; do
  depth=$(( $(tr -cd / <<<"$path" | wc -c) - 1 ))
  indent=$(printf '%*s' $(( 2 * depth + 2 )) '')
  if [ -d "$path" ]; then
    echo "$indent${path##*/}/"
  else
    mails=$(( $(tr -cd '\f' <"$path" | wc -c) + 1 ))
    [ "$mails" -eq 1 ] && word=mail || word=mails
    case $path in ./sorted/*) note="$mails $word" ;; *) note="(the example's input)" ;; esac
    printf '%s%-*s %s\n' "$indent" $(( 28 - 2 * depth )) "${path##*/}" "$note"
  fi
done
echo
echo "sorted/NEWS/1999/05.TXT:"
to_terminal <sorted/NEWS/1999/05.TXT | sed 's/\r$//; s/^/  | /'
echo
# The proof before INBOX.TXT may go: every mail is in its destination, whole.
echo "\$ mailsift --verify INBOX.TXT"
LC_ALL=C "$binary" --verify INBOX.TXT 2>&1 | to_terminal
