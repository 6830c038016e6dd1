#!/usr/bin/env bash
# Unpacks the release files of `make dist` and checks what they hold: the Debian package
# installs what `make install` does, lintian finds no error in it, and its binary sorts the
# shipped example; the Windows zip holds a static 64-bit console mailsift.exe, the example INI
# and mailbox, a README.txt for Windows users and the full README (both with a byte order mark
# and CR LF ends) and the licence.
#   check_dist.sh SOURCE_DIR DIST_DIR
set -euo pipefail
src=$(realpath "$1")
dist=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-dist-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "$*"; status=1; }
version=$(sed -n 's/^project(mailsift VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")

revision=$(sed -n 's/^set(MAILSIFT_DEBIAN_REVISION \([^)]*\))/\1/p' "$src/CMakeLists.txt")
deb="$dist/mailsift_${version}-${revision}_amd64.deb"
[ -f "$deb" ] || { echo "no $deb"; exit 1; }
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/deb.list"
doc=./usr/share/doc/mailsift
printf '%s\n' ./usr/bin/mailsift $doc/INBOX.TXT $doc/README.md $doc/changelog.Debian.gz \
  $doc/copyright $doc/mailsift.INI ./usr/share/man/man1/mailsift.1.gz | sort >"$scratch/deb.want"
diff "$scratch/deb.want" "$scratch/deb.list" || fail "the package holds other files"
dpkg-deb -f "$deb" Package Version | tr '\n' ' ' | grep -qx "Package: mailsift Version: $version-$revision " ||
  fail "package name or version"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
# The binary that holds --upload loads OpenSSL's library by its soname when TLS starts, which
# dpkg-shlibdeps does not see: the package names the library itself; the binary starts
# without it.
if grep -qa 'libssl\.so\.' "$root/usr/bin/mailsift"; then
  dpkg-deb -f "$deb" Depends | grep -q 'libssl' || fail "the package does not depend on OpenSSL's library"
fi
! readelf -d "$root/usr/bin/mailsift" | grep -q 'NEEDED.*libssl' || fail "the binary needs libssl to start"
zcat "$root/usr/share/man/man1/mailsift.1.gz" | cmp -s - "$src/doc/mailsift.1" || fail "deb: man page"
cmp -s "$root/usr/share/doc/mailsift/copyright" "$src/packaging/copyright" || fail "deb: copyright"
head -1 "$root/usr/share/doc/mailsift/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "deb: copyright is not machine-readable"
cmp -s "$root/usr/share/doc/mailsift/README.md" "$src/README.md" || fail "deb: README"
# Errors only: a warning or a note (a version of the Debian policy that moved on) fails no
# release.
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$scratch/lintian.out" 2>&1 ||
  fail "lintian: $(cat "$scratch/lintian.out")"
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
printf '%s\n' "$top/INBOX.TXT" "$top/LICENSE.txt" "$top/README-full.txt" "$top/README.txt" \
  "$top/mailsift.INI" "$top/mailsift.exe" >"$scratch/zip.want"
diff "$scratch/zip.want" "$scratch/zip.list" || fail "the zip holds other files"
unzip -q "$zip" -d "$scratch/zip"
cmp -s "$scratch/zip/$top/mailsift.INI" "$src/examples/mailsift.INI" || fail "zip: INI"
cmp -s "$scratch/zip/$top/INBOX.TXT" "$src/examples/INBOX.TXT" || fail "zip: mailbox"
# As Notepad shows them: a byte order mark where there is Japanese, CR LF line ends.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' "$src/README.md"; } |
  cmp -s - "$scratch/zip/$top/README-full.txt" || fail "zip: README-full.txt"
sed 's/$/\r/' "$src/LICENSE" | cmp -s - "$scratch/zip/$top/LICENSE.txt" || fail "zip: LICENSE.txt"
python3 - "$scratch/zip/$top" "$top" "$src/examples/expected/sorted" <<'PY' || fail "zip: README.txt"
import os, re, sys
folder, top, sorted_dir = sys.argv[1:]
data = open(os.path.join(folder, 'README.txt'), 'rb').read()
assert data.startswith(b'\xef\xbb\xbf'), 'no byte order mark'
text = data[3:].decode('utf-8')
assert '\n' not in text.replace('\r\n', ''), 'a line end that is not CR LF'
assert top in text, 'the folder the zip makes is not named'
# Its list of what the zip holds is what the zip holds; the example run's files it names are
# those the run makes.
listing = text[text.index('What is in the zip'):text.index('Try it')]
listed = set(re.findall(r'^  ([\w.-]+\.(?:exe|INI|TXT|txt))  ', listing, re.M))
files = set(os.listdir(folder))
assert listed == files, 'listed %s, in the zip %s' % (sorted(listed), sorted(files))
example = text[text.index('Try it'):text.index('The INI file')]
made = {name for _, _, names in os.walk(sorted_dir) for name in names}
shown = set(re.findall(r'([\w-]+\.TXT)\b', example)) - files
assert shown <= made, 'not made by the example: %s' % sorted(shown - made)
PY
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
