#!/bin/sh
# Installs the Windows build under a prefix of its own and builds the C
# consumer against it as a Windows developer would: found through
# CMAKE_PREFIX_PATH alone (no Qarvo_DIR), and linked once more by hand
# against Qarvo.lib, the import library for MSVC. Both programs run under
# wine where there is one.
# usage: windows_consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE WORK_DIR TOOLCHAIN CC [EMULATOR]
set -eu
cmake=$1 build=$2 source=$3 work=$4 toolchain=$5 cc=$6 emulator=${7:-}
fail() { echo "FAIL $*"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install --prefix"; }
for file in bin/Qarvo.dll lib/libQarvo.dll.a lib/Qarvo.lib lib/Qarvo.def include/Qarvo.h \
        lib/cmake/Qarvo/QarvoConfig.cmake; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done

"$cmake" -S "$source" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "configure with find_package(Qarvo) through CMAKE_PREFIX_PATH"; }
found=$(sed -n 's/^Qarvo_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/Qarvo" ] || fail "find_package(Qarvo) found '$found'"
"$cmake" --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
"$cc" -std=c99 -Wall -Wextra -Werror -I"$prefix/include" -o "$work/consumer-lib.exe" \
    "$source/consumer.c" "$prefix/lib/Qarvo.lib" || fail "link against Qarvo.lib"
if [ -z "$emulator" ]; then
    echo "PASS built through CMAKE_PREFIX_PATH and against Qarvo.lib (no wine to run them)"
    exit 0
fi
cp "$prefix/bin/Qarvo.dll" "$work/cmake/"
cp "$prefix/bin/Qarvo.dll" "$work/"
"$emulator" "$work/cmake/qarvo_consumer.exe" || fail "the consumer found through CMAKE_PREFIX_PATH"
"$emulator" "$work/consumer-lib.exe" || fail "the consumer linked against Qarvo.lib"
echo "PASS found through CMAKE_PREFIX_PATH, and linked against Qarvo.lib; both run"
