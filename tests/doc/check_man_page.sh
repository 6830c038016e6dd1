#!/usr/bin/env bash
# The man page formats without a single warning, by groff and by man, and has every section a
# reader looks for.
#   check_man_page.sh PAGE
set -euo pipefail
page=$1
status=0

warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "groff failed"; status=1; }
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; status=1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || { echo "man failed"; status=1; }
[ -z "$warnings" ] || { echo "man warns:"; echo "$warnings"; status=1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "PREVIEW AND CHECK" CONFIGURATION MACROS FILES \
               ENVIRONMENT "EXIT STATUS" EXAMPLES NOTES; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "no section $section"; status=1; }
done
for word in DLMT= OUTDIR= TIMESTAMP_COPY= RENAME= DECODE_HEADERS= CUTHEADER= %yy %y %m MAILSIFT_DRIVES LC_ALL \
            '\-n' '\-\-dry\-run' '\-v' '\-\-explain' '\-c' '\-\-config' '\-\-check' '\-\-help' \
            '\-\-version' '.B 3' '\-\-verify' '.B 4' '\-\-again' '.mailsift\-sorted'; do
  grep -qF -- "$word" "$page" || { echo "$word is not described"; status=1; }
done
[ $status -eq 0 ] && echo "man page ok"
exit $status
