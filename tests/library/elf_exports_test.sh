#!/bin/sh
# The shared library defines exactly the four functions of Qarvo.h as its
# dynamic symbols, each at the version QARVO_1 (plus the version node itself),
# and binds everything at load time.
# usage: elf_exports_test.sh READELF LIBRARY
set -eu
readelf=$1 library=$2
expected="FUNC binToDec@@QARVO_1
FUNC countSymbols@@QARVO_1
FUNC decToBin@@QARVO_1
FUNC delSymbols@@QARVO_1
OBJECT QARVO_1"
# Defined symbols only (an undefined one has UND as its section index).
actual=$("$readelf" --dyn-syms --wide "$library" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $4 != "SECTION" { print $4, $8 }' | sort)
if [ "$actual" != "$expected" ]; then
    echo "FAIL the library exports:"; echo "$actual"; echo "expected:"; echo "$expected"
    exit 1
fi
"$readelf" --dynamic "$library" | grep -q 'Flags:.*NOW' ||
    { echo "FAIL the library is not linked with -z now"; exit 1; }
echo "PASS the four functions at QARVO_1, nothing else; bound at load time"
