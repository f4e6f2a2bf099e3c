#!/bin/sh
# The shared library defines exactly the functions of Qarvo.h as its dynamic
# symbols, each at the version node of its release (plus the nodes
# themselves), binds everything at load time, and needs the C runtime only:
# no libstdc++ or libgcc_s, so a C program that loads it loads no C++ runtime.
# A build with the sanitizers needs their runtimes too: give "sanitized".
# usage: elf_exports_test.sh READELF LIBRARY [sanitized]
set -eu
readelf=$1 library=$2 sanitized=${3:-}
expected="FUNC binToDec@@QARVO_1
FUNC countSymbols@@QARVO_1
FUNC decToBin@@QARVO_1
FUNC delSymbols@@QARVO_1
FUNC qarvoVersion@@QARVO_1.1
OBJECT QARVO_1
OBJECT QARVO_1.1"
# Defined symbols only (an undefined one has UND as its section index).
actual=$("$readelf" --dyn-syms --wide "$library" |
    awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $4 != "SECTION" { print $4, $8 }' | sort)
if [ "$actual" != "$expected" ]; then
    echo "FAIL the library exports:"; echo "$actual"; echo "expected:"; echo "$expected"
    exit 1
fi
"$readelf" --dynamic "$library" | grep -q 'Flags:.*NOW' ||
    { echo "FAIL the library is not linked with -z now"; exit 1; }
needed=$("$readelf" --dynamic "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$sanitized" != sanitized ]; then
    for name in $needed; do
        case $name in
        libc.so.* | ld-linux*.so.*) ;;
        *) echo "FAIL the library needs $name; it may need the C runtime only"; exit 1 ;;
        esac
    done
fi
echo "PASS the functions at their version nodes, nothing else; bound at load time; needs: $(echo "$needed" | tr '\n' ' ')"
