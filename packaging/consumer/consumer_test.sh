#!/bin/sh
# Installs the build tree into a scratch root (DESTDIR) and checks the result
# as a user of it would: the layout, the program's RUNPATH, and a C program
# built against the installed library with find_package(Qarvo) and with
# pkg-config (with the scratch root as its sysroot), each linked with the
# shared and with the static library. Then installs it once more under a
# prefix given only to `cmake --install --prefix`, and builds the program
# every way against that tree too. Last, staged under the prefix /usr, the
# pkg-config file names the system's paths, which pkg-config then leaves out.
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
for file in "$includedir/Qarvo.h" "$libdir/pkgconfig/qarvo.pc" "$libdir/libQarvo.a" \
        "$libdir/cmake/Qarvo/QarvoConfig.cmake" "$libdir/cmake/Qarvo/QarvoConfigVersion.cmake" \
        "$prefix/share/man/man3/delSymbols.3.gz" "$prefix/share/man/man3/qarvoVersion.3.gz"; do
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
# Linked statically as a whole; with the sanitizers, whose runtimes are shared
# libraries, only the libraries pkg-config names are taken static.
case $warnings in
*-fsanitize*) static="" static_from=-Wl,-Bstatic static_to=-Wl,-Bdynamic ;;
*) static=-static static_from="" static_to="" ;;
esac

# Builds and runs the consumer against the tree whose prefix is $1 on this
# machine (the library in $2), once with find_package(Qarvo), once with
# pkg-config (extra environment for it in $4...); $3 names the case.
consume() {
    tree=$1 treelib=$2 kind=$3
    shift 3
    "$cmake" -S "$source" -B "$work/$kind-cmake" -DCMAKE_PREFIX_PATH="$tree" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$warnings" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/$kind-cmake.log" 2>&1 ||
        { cat "$work/$kind-cmake.log"; fail "$kind: configure with find_package(Qarvo)"; }
    found=$(sed -n 's/^Qarvo_DIR:PATH=//p' "$work/$kind-cmake/CMakeCache.txt")
    [ "$found" = "$treelib/cmake/Qarvo" ] || fail "$kind: find_package(Qarvo) found '$found'"
    "$cmake" --build "$work/$kind-cmake" >"$work/$kind-build.log" 2>&1 ||
        { cat "$work/$kind-build.log"; fail "$kind: build with find_package(Qarvo)"; }
    env -u LD_LIBRARY_PATH "$work/$kind-cmake/qarvo_consumer" ||
        fail "$kind: consumer built with find_package(Qarvo)"
    env -u LD_LIBRARY_PATH "$work/$kind-cmake/qarvo_consumer_static" ||
        fail "$kind: consumer built with find_package(Qarvo) and Qarvo::QarvoStatic"
    if readelf -d "$work/$kind-cmake/qarvo_consumer_static" | grep -q 'NEEDED.*libQarvo'; then
        fail "$kind: the consumer linked with Qarvo::QarvoStatic loads libQarvo"
    fi
    echo "PASS $kind: find_package(Qarvo), Qarvo::Qarvo and Qarvo::QarvoStatic"

    flags=$(env "$@" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 \
        "$pkgconfig" --cflags --libs qarvo) || fail "$kind: pkg-config qarvo"
    # The flags must name this tree, never another copy of the library.
    for flag in $flags; do
        case $flag in
        -I*) [ "$(readlink -f "${flag#-I}")" = "$(readlink -f "$tree/${includedir#"$prefix"/}")" ] ||
            fail "$kind: pkg-config gives $flag" ;;
        -L*) [ "$(readlink -f "${flag#-L}")" = "$(readlink -f "$treelib")" ] ||
            fail "$kind: pkg-config gives $flag" ;;
        esac
    done
    version=$(env "$@" "$pkgconfig" --modversion qarvo)
    # shellcheck disable=SC2086
    "$cc" -std=c99 $warnings -DQARVO_PACKAGE_VERSION="\"$version\"" -o "$work/$kind-pkg-config" \
        "$source/consumer.c" $flags || fail "$kind: build with pkg-config (flags: $flags)"
    LD_LIBRARY_PATH="$treelib" "$work/$kind-pkg-config" || fail "$kind: consumer built with pkg-config"
    static_flags=$(env "$@" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 \
        "$pkgconfig" --static --cflags --libs qarvo) || fail "$kind: pkg-config --static qarvo"
    # shellcheck disable=SC2086
    "$cc" -std=c99 $warnings $static -o "$work/$kind-static" "$source/consumer.c" \
        $static_from $static_flags $static_to ||
        fail "$kind: build with pkg-config --static (flags: $static_flags)"
    if readelf -d "$work/$kind-static" | grep -q 'NEEDED.*libQarvo'; then
        fail "$kind: the consumer linked with pkg-config --static loads libQarvo"
    fi
    env -u LD_LIBRARY_PATH "$work/$kind-static" || fail "$kind: consumer linked statically"
    echo "PASS $kind: pkg-config ($flags), and linked statically ($static_flags)"
}

# 1. Under DESTDIR, pkg-config with the scratch root as its sysroot.
consume "$root$prefix" "$root$libdir" destdir \
    PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root$libdir/pkgconfig"

# 2. A prefix given only at install time, found through PKG_CONFIG_PATH.
moved=$work/moved
"$cmake" --install "$build" --prefix "$moved" >"$work/install-moved.log" ||
    { cat "$work/install-moved.log"; fail "cmake --install --prefix"; }
consume "$moved" "$moved/${libdir#"$prefix"/}" prefix \
    PKG_CONFIG_PATH="$moved/${libdir#"$prefix"/}/pkgconfig"

# 3. Staged for the prefix /usr: the file says prefix=/usr, so pkg-config
# recognises the system's paths and gives no -I or -L that could put the
# system's copy of another library before the one its own file names.
usr=$work/usr
DESTDIR=$usr "$cmake" --install "$build" --prefix /usr >"$work/install-usr.log" ||
    { cat "$work/install-usr.log"; fail "cmake --install --prefix /usr"; }
pc=$(find "$usr/usr" -name qarvo.pc)
[ "$(sed -n 's/^prefix=//p' "$pc")" = /usr ] || fail "under /usr: $(grep '^prefix=' "$pc")"
flags=$(env -u PKG_CONFIG_ALLOW_SYSTEM_CFLAGS -u PKG_CONFIG_ALLOW_SYSTEM_LIBS PKG_CONFIG_LIBDIR="$(dirname "$pc")" \
    "$pkgconfig" --cflags --libs qarvo | sed 's/ *$//')
[ "$flags" = "-lQarvo" ] || fail "under /usr: pkg-config --cflags --libs qarvo gives '$flags'"
echo "PASS /usr: prefix=/usr, and pkg-config gives $flags"
