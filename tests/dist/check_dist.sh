#!/usr/bin/env bash
# Unpacks the release files of `make dist` and checks what they hold: the Debian package
# installs what `make install` does and its binary sorts the shipped example; the Windows zip
# holds a static 64-bit console mailsift.exe, the example INI and the README with CR LF ends.
#   check_dist.sh SOURCE_DIR DIST_DIR
set -euo pipefail
src=$(realpath "$1")
dist=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-dist-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }
version=$(sed -n 's/^project(mailsift VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")

deb="$dist/mailsift_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/deb.list"
printf '%s\n' ./usr/bin/mailsift ./usr/share/doc/mailsift/INBOX.TXT \
  ./usr/share/doc/mailsift/mailsift.INI ./usr/share/man/man1/mailsift.1 >"$scratch/deb.want"
diff "$scratch/deb.want" "$scratch/deb.list" || fail "the package holds other files"
dpkg-deb -f "$deb" Package Version | tr '\n' ' ' | grep -qx "Package: mailsift Version: $version " ||
  fail "package name or version"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
cmp -s "$root/usr/share/man/man1/mailsift.1" "$src/doc/mailsift.1" || fail "deb: man page"
cmp -s "$root/usr/share/doc/mailsift/mailsift.INI" "$src/examples/mailsift.INI" || fail "deb: INI"
cmp -s "$root/usr/share/doc/mailsift/INBOX.TXT" "$src/examples/INBOX.TXT" || fail "deb: mailbox"
cp "$root/usr/share/doc/mailsift/mailsift.INI" "$root/usr/bin/"
mkdir "$scratch/work"
cp "$root/usr/share/doc/mailsift/INBOX.TXT" "$scratch/work/"
(cd "$scratch/work" && LC_ALL=C "$root/usr/bin/mailsift" INBOX.TXT >stdout 2>stderr) ||
  fail "the packaged binary failed: $(cat "$scratch/work/stderr")"
cmp -s "$scratch/work/stdout" "$src/examples/expected.stdout" || fail "deb: stdout differs"
diff -r "$scratch/work/sorted" "$src/examples/expected/sorted" >/dev/null || fail "deb: sorted/ differs"

zip="$dist/mailsift-${version}-win64.zip"
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
top="mailsift-${version}-win64"
unzip -Z1 "$zip" | grep -v '/$' | sort >"$scratch/zip.list"
printf '%s\n' "$top/README.txt" "$top/mailsift.INI" "$top/mailsift.exe" >"$scratch/zip.want"
diff "$scratch/zip.want" "$scratch/zip.list" || fail "the zip holds other files"
unzip -q "$zip" -d "$scratch/zip"
cmp -s "$scratch/zip/$top/mailsift.INI" "$src/examples/mailsift.INI" || fail "zip: INI"
sed 's/$/\r/' "$src/README.md" | cmp -s - "$scratch/zip/$top/README.txt" || fail "zip: README.txt"
python3 - "$scratch/zip/$top/mailsift.exe" <<'PY' || fail "zip: mailsift.exe"
import struct, sys
data = open(sys.argv[1], 'rb').read()
pe = struct.unpack_from('<I', data, 0x3C)[0]
assert data[:2] == b'MZ' and data[pe:pe + 4] == b'PE\0\0', 'no PE file'
machine = struct.unpack_from('<H', data, pe + 4)[0]
magic, = struct.unpack_from('<H', data, pe + 24)
subsystem, = struct.unpack_from('<H', data, pe + 24 + 68)
assert machine == 0x8664, 'machine %#x, not x86-64' % machine
assert magic == 0x20B, 'not PE32+'
assert subsystem == 3, 'subsystem %d, not the console' % subsystem
for dll in (b'libstdc++', b'libgcc', b'libwinpthread'):
    assert dll not in data, 'needs %s' % dll.decode()
PY

[ $status -eq 0 ] && echo "dist ok"
exit $status
