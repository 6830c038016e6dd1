#!/usr/bin/env bash
# Says, before anything is built, what `make test` needs that this machine lacks, and how to get
# it on Debian or Ubuntu.
#   test_tools_present.sh BUILD_DIR
set -euo pipefail
build=$1
cache=$build/CMakeCache.txt
if grep -q '^MAILSIFT_TESTS:BOOL=OFF$' "$cache"; then
  echo "make test: $build was configured with -DMAILSIFT_TESTS=OFF; use another BUILD" >&2
  exit 1
fi
missing=()
grep -q '^MAILSIFT_TESTS_BUILT:INTERNAL=ON$' "$cache" || missing+=(libgtest-dev)
# command -> package, for the tests that run the binary, the manual page and the example
for pair in python3:python3 groff:groff-base man:man-db setpriv:util-linux iconv:libc-bin; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
done
# Dovecot's IMAP server reads the exports
[ -x /usr/lib/dovecot/imap ] || missing+=(dovecot-imapd)
if [ ${#missing[@]} -gt 0 ]; then
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  echo "make test: this machine lacks what the tests need; install it with:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
