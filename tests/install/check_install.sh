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
  zcat "$root/share/man/man1/mailsift.1.gz" | cmp -s - "$src/doc/mailsift.1" ||
    fail "$root: man page"
  local doc="$root/share/doc/mailsift"
  cmp -s "$doc/mailsift.INI" "$src/examples/mailsift.INI" || fail "$root: INI"
  cmp -s "$doc/INBOX.TXT" "$src/examples/INBOX.TXT" || fail "$root: mailbox"
  cmp -s "$doc/README.md" "$src/README.md" || fail "$root: README"
  cmp -s "$doc/copyright" "$src/packaging/copyright" || fail "$root: copyright"
  zcat "$doc/changelog.Debian.gz" | grep -q "^mailsift (" || fail "$root: changelog"
}

# Whether the binary still holds its symbol table.
has_symbols() { readelf -S "$1" | grep -q '\.symtab'; }

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
check_tree "$scratch/usr"

MAKEFLAGS= make -s -C "$src" install BUILD="$build" PREFIX=/opt/mailsift \
  DESTDIR="$scratch/stage" >/dev/null
check_tree "$scratch/stage/opt/mailsift"
# As in the Debian package: nobody debugs an installed binary from its symbols.
! has_symbols "$scratch/stage/opt/mailsift/bin/mailsift" || fail "make install: not stripped"
has_symbols "$build/mailsift" || fail "the build's binary has no symbols to strip: no proof"

# The man page as man finds it, compressed.
MANWIDTH=80 man -l "$scratch/usr/share/man/man1/mailsift.1.gz" 2>/dev/null | grep -q XDG_CONFIG_HOME ||
  fail "man cannot read the compressed man page"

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
