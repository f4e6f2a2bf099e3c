#!/bin/sh
# Installs the build tree into a scratch root (DESTDIR) and checks the result
# as a user of it would: the layout, the program's RUNPATH, and a C program
# built against the installed library once with find_package(Qarvo) and once
# with pkg-config.
# usage: consumer_test.sh BUILD_DIR CONSUMER_SOURCE WORK_DIR CMAKE PKG_CONFIG CC
#                         PREFIX BINDIR LIBDIR INCLUDEDIR   (the last four full)
set -eu
build=$1 source=$2 work=$3 cmake=$4 pkgconfig=$5 cc=$6
prefix=$7 bindir=$8 libdir=$9
shift 9
includedir=$1
root=$work/root
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL $*"; exit 1; }

DESTDIR=$root "$cmake" --install "$build" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }

# The library as a versioned file, its soname link and its development link.
real=$(cd "$root$libdir" && ls libQarvo.so.1.*.*)
if [ ! -f "$root$libdir/$real" ] || [ -L "$root$libdir/$real" ]; then fail "no libQarvo.so.1.x.y"; fi
[ "$(readlink "$root$libdir/libQarvo.so.1")" = "$real" ] || fail "libQarvo.so.1 is not a link to $real"
[ "$(readlink "$root$libdir/libQarvo.so")" = libQarvo.so.1 ] || fail "libQarvo.so is not a link to libQarvo.so.1"
for file in "$includedir/Qarvo.h" "$libdir/pkgconfig/qarvo.pc" \
        "$libdir/cmake/Qarvo/QarvoConfig.cmake" "$libdir/cmake/Qarvo/QarvoConfigVersion.cmake"; do
    [ -f "$root$file" ] || fail "not installed: $file"
done

# The program finds the library relative to itself, wherever the tree lies.
program=$root$bindir/qarvo-demo
expected_runpath="\$ORIGIN/../${libdir#"$prefix"/}"
runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "$expected_runpath" ] || fail "RUNPATH is '$runpath', expected '$expected_runpath'"
resolved=$(env -u LD_LIBRARY_PATH LD_TRACE_LOADED_OBJECTS=1 "$program" | sed -n 's/.*libQarvo.so.1 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$root$libdir/$real")" ] ||
    fail "the installed program loads '$resolved', not the installed library"
echo "PASS layout and RUNPATH ($runpath)"

# Plus the build's own C flags: a consumer of a library built with the
# sanitizers must be built with them too, or the library cannot load.
warnings="-Wall -Wextra -Wpedantic -Werror ${QARVO_CONSUMER_CFLAGS:-}"

# 1. CMake package.
"$cmake" -S "$source" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$root$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$warnings" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log"; fail "configure with find_package(Qarvo)"; }
found=$(sed -n 's/^Qarvo_DIR:PATH=//p' "$work/with-cmake/CMakeCache.txt")
[ "$found" = "$root$libdir/cmake/Qarvo" ] || fail "find_package(Qarvo) found '$found'"
"$cmake" --build "$work/with-cmake" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "build with find_package(Qarvo)"; }
env -u LD_LIBRARY_PATH "$work/with-cmake/qarvo_consumer" || fail "consumer built with find_package(Qarvo)"
echo "PASS find_package(Qarvo)"

# 2. pkg-config, with the scratch root as its sysroot.
export PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root$libdir/pkgconfig"
export PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1
flags=$("$pkgconfig" --cflags --libs qarvo) || fail "pkg-config qarvo"
# shellcheck disable=SC2086
"$cc" -std=c99 $warnings -o "$work/with-pkg-config" "$source/consumer.c" $flags ||
    fail "build with pkg-config (flags: $flags)"
LD_LIBRARY_PATH="$root$libdir" "$work/with-pkg-config" || fail "consumer built with pkg-config"
echo "PASS pkg-config ($flags)"
