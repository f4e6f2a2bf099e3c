#!/bin/sh
# Each manual page formats without a warning from man or groff (an unknown
# macro, a line that cannot be broken or adjusted, a bad escape).
# usage: check_pages.sh MAN PAGE...
set -eu
man=$1
shift
status=0
for page in "$@"; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 "$man" --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || {
        echo "FAIL man could not format $(basename "$page")"; status=1; continue; }
    if [ -n "$warnings" ]; then
        echo "FAIL $(basename "$page"):"; echo "$warnings"; status=1
    fi
done
[ "$status" -eq 0 ] && echo "PASS $# manual pages without a warning"
exit "$status"
