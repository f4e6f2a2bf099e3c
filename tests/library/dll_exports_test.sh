#!/bin/sh
# Qarvo.dll exports exactly the functions of Qarvo.h, by their plain names,
# the ones Qarvo.def lists, and imports system DLLs only: nothing to ship
# beside it. It carries a version resource with its file version and product
# name, and Qarvo.lib, the import library for MSVC, imports each export from
# Qarvo.dll.
# usage: dll_exports_test.sh OBJDUMP DLL STRINGS VERSION NM QARVO_LIB QARVO_DEF
set -eu
objdump=$1 dll=$2 strings=$3 version=$4 nm=$5 implib=$6 def=$7
[ "$(basename "$dll")" = Qarvo.dll ] || { echo "FAIL the library is $(basename "$dll"), not Qarvo.dll"; exit 1; }
dump=$("$objdump" -p "$dll")
# The name pointer table: lines "[ordinal] name" after its heading.
exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected="binToDec
countSymbols
decToBin
delSymbols
qarvoVersion"
if [ "$exports" != "$expected" ]; then
    echo "FAIL Qarvo.dll exports:"; echo "$exports"; echo "expected:"; echo "$expected"
    exit 1
fi
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' | sort)
[ "$listed" = "$expected" ] || { echo "FAIL Qarvo.def lists:"; echo "$listed"; exit 1; }
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for dll_name in $imports; do
    case $(echo "$dll_name" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll | api-ms-win-*.dll | ucrtbase.dll) ;;
    *) echo "FAIL Qarvo.dll imports $dll_name, which Windows does not bring"; exit 1 ;;
    esac
done
echo "PASS Qarvo.dll exports the functions of Qarvo.def and imports only: $(echo "$imports" | tr "\n" " ")"

# The version resource: its strings are UTF-16, each value after its name.
"$objdump" -h "$dll" | grep -q ' \.rsrc ' || { echo "FAIL Qarvo.dll has no .rsrc section"; exit 1; }
resource=$("$strings" -el "$dll")
for pair in "FileVersion $version" "ProductVersion $version" "ProductName Qarvo" \
        "OriginalFilename Qarvo.dll"; do
    name=${pair%% *} value=${pair#* }
    found=$(echo "$resource" | sed -n "/^$name\$/{n;p;q;}")
    [ "$found" = "$value" ] || { echo "FAIL version resource: $name is '$found', expected '$value'"; exit 1; }
done
echo "PASS Qarvo.dll's version resource: file and product version $version, product Qarvo"

# Qarvo.lib: for each function the import thunk's symbol, __imp_ and the C
# name (with the leading underscore of 32-bit Windows), from Qarvo.dll.
symbols=$("$nm" "$implib")
case $("$objdump" -f "$dll") in *pei-i386*) underscore=_ ;; *) underscore= ;; esac
for function in $expected; do
    echo "$symbols" | grep -q " I __imp_$underscore$function\$" ||
        { echo "FAIL Qarvo.lib lacks __imp_$underscore$function"; exit 1; }
done
"$objdump" -s -j .idata\$7 "$implib" 2>/dev/null | grep -q 'Qarvo\.dll' ||
    { echo "FAIL Qarvo.lib does not name Qarvo.dll"; exit 1; }
echo "PASS Qarvo.lib imports the five functions from Qarvo.dll"
