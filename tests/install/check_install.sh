#!/usr/bin/env bash
# Installs into temporary prefixes, by `cmake --install` and by `make install PREFIX=...
# DESTDIR=...`, and runs the installed binary on the shipped example with the installed INI
# beside it, from a directory that holds no INI.
#   check_install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$(realpath "$1")
build=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }

# Every installed file, with its source.
check_tree() {
  local root=$1
  [ -x "$root/bin/mailsift" ] || fail "$root: no executable bin/mailsift"
  cmp -s "$root/share/man/man1/mailsift.1" "$src/doc/mailsift.1" || fail "$root: man page"
  cmp -s "$root/share/doc/mailsift/mailsift.INI" "$src/examples/mailsift.INI" || fail "$root: INI"
  cmp -s "$root/share/doc/mailsift/INBOX.TXT" "$src/examples/INBOX.TXT" || fail "$root: mailbox"
}

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
check_tree "$scratch/usr"

MAKEFLAGS= make -s -C "$src" install BUILD="$build" PREFIX=/opt/mailsift \
  DESTDIR="$scratch/stage" >/dev/null
check_tree "$scratch/stage/opt/mailsift"

cp "$scratch/usr/share/doc/mailsift/mailsift.INI" "$scratch/usr/bin/"
mkdir "$scratch/work"
cp "$scratch/usr/share/doc/mailsift/INBOX.TXT" "$scratch/work/"
(cd "$scratch/work" && LC_ALL=C "$scratch/usr/bin/mailsift" INBOX.TXT >stdout 2>stderr) ||
  fail "the installed binary failed: $(cat "$scratch/work/stderr")"
cmp -s "$scratch/work/stdout" "$src/examples/expected.stdout" || fail "stdout differs"
[ ! -s "$scratch/work/stderr" ] || fail "unexpected messages"
diff -r "$scratch/work/sorted" "$src/examples/expected/sorted" >/dev/null || fail "sorted/ differs"

[ $status -eq 0 ] && echo "install ok"
exit $status
