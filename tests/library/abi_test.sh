#!/bin/sh
# The library's ABI, as its public header shows it, against the committed
# baseline. "check" fails on any difference abidiff reports (its exit status
# has bits for changed, removed and added functions and types); "write" makes
# a new baseline from this build.
# usage: abi_test.sh check|write ABIDW ABIDIFF HEADERS_DIR BASELINE LIBRARY
set -eu
mode=$1 abidw=$2 abidiff=$3 headers=$4 baseline=$5 library=$6
# Only what the public header shows, and no locations: they would hold the
# paths of the machine that wrote it (the source file names are made relative).
if [ "$mode" = write ]; then
    source_dir=$(cd "$headers/.." && pwd)
    "$abidw" --headers-dir "$headers" --drop-private-types --exported-interfaces-only --no-show-locs --no-corpus-path \
        --no-comp-dir-path "$library" | sed "s|path='$source_dir/|path='|" >"$baseline"
    echo "Wrote $baseline"
    exit 0
fi
status=0
"$abidiff" --headers-dir2 "$headers" --drop-private-types --exported-interfaces-only --no-show-locs "$baseline" "$library" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL abidiff exit status $status against $(basename "$baseline")"
    exit 1
fi
echo "PASS the ABI matches $(basename "$baseline")"
