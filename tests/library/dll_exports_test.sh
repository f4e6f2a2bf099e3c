#!/bin/sh
# Qarvo.dll exports exactly the four functions of Qarvo.h, by their plain
# names, and imports system DLLs only: nothing to ship beside it.
# usage: dll_exports_test.sh OBJDUMP DLL
set -eu
objdump=$1 dll=$2
[ "$(basename "$dll")" = Qarvo.dll ] || { echo "FAIL the library is $(basename "$dll"), not Qarvo.dll"; exit 1; }
dump=$("$objdump" -p "$dll")
# The name pointer table: lines "[ordinal] name" after its heading.
exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected="binToDec
countSymbols
decToBin
delSymbols"
if [ "$exports" != "$expected" ]; then
    echo "FAIL Qarvo.dll exports:"; echo "$exports"; echo "expected:"; echo "$expected"
    exit 1
fi
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for dll_name in $imports; do
    case $(echo "$dll_name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | api-ms-win-*.dll | ucrtbase.dll) ;;
    *) echo "FAIL Qarvo.dll imports $dll_name, which Windows does not bring"; exit 1 ;;
    esac
done
echo "PASS Qarvo.dll exports the four functions and imports only: $(echo "$imports" | tr "\n" " ")"
