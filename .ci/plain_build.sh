#!/usr/bin/env bash
# A machine without Ninja, GoogleTest or OpenSSL: `make demo` configures with CMake's default
# generator, builds the binary alone (without --upload, which says so) and runs the example;
# `make test` stops at once, naming the package.
#   plain_build.sh BUILD_DIR
set -euo pipefail
build=$1
rm -rf "$build"
# Every command on PATH but ninja.
hidden=$(mktemp -d "${TMPDIR:-/tmp}/mailsift-path-XXXXXX")
trap 'rm -rf "$hidden"' EXIT
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    [ "$name" = ninja ] || [ -e "$hidden/$name" ] || ln -s "$tool" "$hidden/$name"
  done
done
run() { env PATH="$hidden" make --no-print-directory "$@" BUILD="$build" \
          CMAKE_FLAGS="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON"; }

run demo >"$build.demo.log" 2>&1 || { cat "$build.demo.log"; echo "make demo failed"; exit 1; }
grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$build/CMakeCache.txt" ||
  { echo "not the default generator"; exit 1; }
grep -q 'GoogleTest not found: the tests are left out' "$build.demo.log" ||
  { cat "$build.demo.log"; echo "no line about the tests left out"; exit 1; }
grep -q 'OpenSSL not found: --upload is left out' "$build.demo.log" ||
  { cat "$build.demo.log"; echo "no line about --upload left out"; exit 1; }
set +e
"$build/mailsift" --upload imaps://u@127.0.0.1/x examples/INBOX.TXT >/dev/null 2>"$build.upload.log"
status=$?
set -e
[ "$status" = 1 ] && grep -q -- '--upload' "$build.upload.log" ||
  { cat "$build.upload.log"; echo "--upload of a build without OpenSSL: status $status"; exit 1; }
rm -f "$build.upload.log"
cmp -s "$build/demo/sorted/NEWS/1999/05.TXT" examples/expected/sorted/NEWS/1999/05.TXT ||
  { echo "make demo left no result in $build/demo"; exit 1; }
[ ! -e "$build/mailsift_tests" ] || { echo "the tests were built without GoogleTest"; exit 1; }

if run test >"$build.test.log" 2>&1; then
  echo "make test went on without GoogleTest"; exit 1
fi
grep -q 'apt-get install libgtest-dev' "$build.test.log" ||
  { cat "$build.test.log"; echo "make test did not name the package"; exit 1; }
! grep -q 'CMake Error' "$build.test.log" || { cat "$build.test.log"; exit 1; }
rm -f "$build.demo.log" "$build.test.log"
echo "plain build ok"
