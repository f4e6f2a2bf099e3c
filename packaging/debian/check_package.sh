#!/bin/sh
# Checks the three Debian packages as a distribution and their users meet
# them: names and control fields, exact file lists, maintainer scripts (none:
# so removing and purging take away exactly the files listed), the debug
# symbol packages, the library's symbols, lintian on the whole upload (source
# and binary packages), hardening, the desktop files as installed, the unpacked
# program starting with its window and the unpacked library, leaving nothing
# in its home, the pkg-config file as the system's, and a C program built
# against the unpacked libqarvo-dev, linked with the shared library (then
# depending on libqarvo1 and on nothing of Qt) and with the static one.
# usage: check_package.sh DIR VERSION LIBRARY_VERSION
#   (DIR holds the .changes file and every file it names)
set -eu
dir=$1 version=$2 library_version=$3
here=$(cd "$(dirname "$0")" && pwd)
top=$here/../..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
lib=usr/lib/$multiarch
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "PASS $*"; }
deb() { echo "$dir/${1}_${version}_$arch.deb"; }
changes=$dir/qarvo-demo_${version}_$arch.changes
for package in libqarvo1 libqarvo-dev qarvo-demo libqarvo1-dbgsym qarvo-demo-dbgsym; do
    [ -f "$(deb $package)" ] || { echo "FAIL no $(deb $package)"; exit 1; }
done
[ -f "$changes" ] || { echo "FAIL no $changes"; exit 1; }

# ---- Control fields --------------------------------------------------------
field() { dpkg-deb --field "$(deb "$1")" "$2"; }
# expect PACKAGE FIELD VALUE: the field is exactly VALUE.
expect() {
    if [ "$(field "$1" "$2")" = "$3" ]; then pass "$1 $2: $3"; else fail "$1 $2: '$(field "$1" "$2")', expected '$3'"; fi
}
# relation PACKAGE FIELD ENTRY: one entry of the field is exactly ENTRY.
relation() {
    if field "$1" "$2" | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$3"; then
        pass "$1 $2 holds $3"
    else
        fail "$1 $2 lacks '$3': $(field "$1" "$2")"
    fi
}
expect libqarvo1 Section libs
expect libqarvo1 Multi-Arch same
expect libqarvo-dev Section libdevel
expect libqarvo-dev Multi-Arch same
expect libqarvo-dev Depends "libqarvo1 (= $version)"
expect qarvo-demo Section utils
expect qarvo-demo Recommends qt6-wayland
relation qarvo-demo Depends "libqarvo1 (>= 1.0.0)"
for package in fonts-paratype qt6-qpa-plugins; do relation qarvo-demo Depends $package; done
field qarvo-demo Depends | grep -q 'libqt6widgets6' || fail "qarvo-demo Depends lacks libqt6widgets6"
if field libqarvo1 Depends | grep -qi 'qt\|qarvo'; then
    fail "libqarvo1 Depends: $(field libqarvo1 Depends)"
else
    pass "libqarvo1 Depends: $(field libqarvo1 Depends)"
fi

# ---- Files and maintainer scripts ------------------------------------------
cat >"$work/libqarvo1.expected" <<LIST
$lib/libQarvo.so.1 -> libQarvo.so.$library_version
$lib/libQarvo.so.$library_version
usr/share/doc/libqarvo1/changelog.Debian.gz
usr/share/doc/libqarvo1/changelog.gz
usr/share/doc/libqarvo1/copyright
LIST
cat >"$work/libqarvo-dev.expected" <<LIST
usr/include/Qarvo.h
$lib/cmake/Qarvo/QarvoConfig.cmake
$lib/cmake/Qarvo/QarvoConfigVersion.cmake
$lib/cmake/Qarvo/QarvoTargets-release.cmake
$lib/cmake/Qarvo/QarvoTargets.cmake
$lib/libQarvo.a
$lib/libQarvo.so -> libQarvo.so.1
$lib/pkgconfig/qarvo.pc
usr/share/doc/libqarvo-dev/changelog.Debian.gz
usr/share/doc/libqarvo-dev/changelog.gz
usr/share/doc/libqarvo-dev/copyright
usr/share/doc/libqarvo-dev/examples/CMakeLists.txt
usr/share/doc/libqarvo-dev/examples/consumer.c
usr/share/doc/libqarvo-dev/examples/qarvo_ctypes.py
usr/share/man/man3/binToDec.3.gz
usr/share/man/man3/countSymbols.3.gz
usr/share/man/man3/decToBin.3.gz
usr/share/man/man3/delSymbols.3.gz
usr/share/man/man3/qarvoVersion.3.gz
LIST
cat >"$work/qarvo-demo.expected" <<LIST
usr/bin/qarvo-demo
usr/share/applications/io.qarvo.Demo.desktop
usr/share/doc/qarvo-demo/changelog.Debian.gz
usr/share/doc/qarvo-demo/changelog.gz
usr/share/doc/qarvo-demo/copyright
usr/share/icons/hicolor/128x128/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/256x256/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/32x32/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/64x64/apps/io.qarvo.Demo.png
usr/share/man/man1/qarvo-demo.1.gz
usr/share/metainfo/io.qarvo.Demo.metainfo.xml
LIST
# The control archive: no maintainer script and no conffile anywhere, so
# dpkg removes exactly the files above and purging has nothing more to do;
# the library refreshes the loader's cache through the ldconfig trigger.
printf 'control\nmd5sums\nshlibs\nsymbols\ntriggers\n' >"$work/libqarvo1.control"
printf 'control\nmd5sums\n' >"$work/libqarvo-dev.control"
printf 'control\nmd5sums\n' >"$work/qarvo-demo.control"
for package in libqarvo1 libqarvo-dev qarvo-demo; do
    dpkg-deb --contents "$(deb $package)" | grep -v '/$' | sed 's|^.* \./||' | sort >"$work/$package.actual"
    if sort "$work/$package.expected" | diff -u - "$work/$package.actual" >"$work/list.diff"; then
        pass "$package file list ($(wc -l <"$work/$package.actual") files and links)"
    else
        fail "$package file list differs from the expected one:"; cat "$work/list.diff"
    fi
    dpkg-deb --ctrl-tarfile "$(deb $package)" | tar -t | sed -n 's|^\./\(.\)|\1|p' | sort >"$work/control.actual"
    if diff -u "$work/$package.control" "$work/control.actual" >"$work/control.diff"; then
        pass "$package control files: $(tr '\n' ' ' <"$work/control.actual")"
    else
        fail "$package control files differ:"; cat "$work/control.diff"
    fi
done
# The debug symbols, by build id, of the library and of the program.
for pair in "libqarvo1 $lib/libQarvo.so.$library_version" "qarvo-demo usr/bin/qarvo-demo"; do
    package=${pair%% *} binary=${pair#* }
    mkdir -p "$work/build-id/$package"
    dpkg-deb -x "$(deb "$package")" "$work/build-id/$package"
    id=$(readelf -n "$work/build-id/$package/$binary" | sed -n 's/.*Build ID: //p')
    debug=usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
    if dpkg-deb --contents "$(deb "$package-dbgsym")" | grep -q " \./$debug\$"; then
        pass "$package-dbgsym holds the debug symbols of $binary"
    else
        fail "$package-dbgsym lacks $debug"
    fi
done
if [ "$(dpkg-deb --info "$(deb libqarvo1)" triggers | grep -v '^#')" = "activate-noawait ldconfig" ]; then
    pass "libqarvo1 activates the ldconfig trigger"
else
    fail "libqarvo1 triggers: $(dpkg-deb --info "$(deb libqarvo1)" triggers)"
fi

mkdir -p "$work/root" "$work/debian"
for package in libqarvo1 libqarvo-dev qarvo-demo; do
    dpkg-deb -x "$(deb $package)" "$work/root"
done
dpkg-deb -R "$(deb libqarvo1)" "$work/debian/libqarvo1"

# ---- Symbols: the library's, exactly as the committed symbols file lists ----
if (cd "$work" && dpkg-gensymbols -plibqarvo1 -v"$version" -c4 -P"$work/debian/libqarvo1" \
        -I"$here/libqarvo1.symbols" -O"$work/symbols" -e"$work/debian/libqarvo1/$lib/libQarvo.so.1") \
        >"$work/gensymbols.log" 2>&1; then
    pass "dpkg-gensymbols -c4: $(grep -c '@QARVO_1' "$work/symbols") symbols at QARVO_1 and QARVO_1.1, as listed"
else
    fail "dpkg-gensymbols -c4:"; cat "$work/gensymbols.log"
fi

# ---- lintian: no tag at all, with every optional one shown -----------------
# On the .changes, so the source package, the binary packages and the debug
# symbol packages at once, as the archive checks an upload. A tag that stays
# for a reason goes into an override file beside this script, with its
# reason. lintian exits with 1 when it reports errors, with more when it
# could not check the packages.
lintian_status=0
timeout 600 lintian -E --pedantic -I --tag-display-limit 0 "$changes" \
    >"$work/lintian" 2>"$work/lintian.err" || lintian_status=$?
if [ "$lintian_status" -gt 1 ]; then
    fail "lintian did not run (status $lintian_status):"; cat "$work/lintian.err"
elif grep -qE '^[EWIPXC]: ' "$work/lintian"; then
    fail "lintian:"; cat "$work/lintian"
else
    pass "lintian -E --pedantic -I on $(basename "$changes"): no tags"
fi

# ---- Hardening --------------------------------------------------------------
# Every check but control-flow integrity, which no binary linked on Debian 12
# can show: its C start-up files lack the IBT and SHSTK marks, so the linker
# drops them whatever the flags. The library calls memcpy and memset only
# with sizes known at run time, which _FORTIFY_SOURCE cannot check, so it has
# no fortified call to show.
if hardening-check --nocfprotection "$work/root/usr/bin/qarvo-demo" >"$work/hardening" 2>&1 &&
    hardening-check --nocfprotection --nofortify "$work/root/$lib/libQarvo.so.$library_version" \
        >>"$work/hardening" 2>&1; then
    pass "hardening-check: the program, and the library (but for fortified calls)"
else
    fail "hardening-check:"; cat "$work/hardening"
fi

# No RUNPATH that makes the loader search the current folder; none in the library.
if sh "$here/../../tests/loader/runpath_test.sh" readelf "$work/root" >"$work/runpaths" 2>&1; then
    pass "no empty RUNPATH entry, and no RUNPATH in the library"
else
    fail "RUNPATHs:"; cat "$work/runpaths"
fi

# The desktop files as installed: AppStream finds the desktop entry it names.
if appstreamcli validate-tree --no-net "$work/root" >"$work/appstream" 2>&1 &&
    desktop-file-validate "$work/root/usr/share/applications/io.qarvo.Demo.desktop" >>"$work/appstream" 2>&1; then
    pass "the installed desktop entry and AppStream file"
else
    fail "the installed desktop entry and AppStream file:"; cat "$work/appstream"
fi

# ---- The unpacked program ---------------------------------------------------
# It must show its window, load the library of the unpacked tree and no other
# copy, and write nothing into its home (it keeps no settings, no state). It
# gets a session bus of its own, as in a desktop session: without one, libdbus
# would start a bus itself where dbus-x11 is installed, and that bus, not the
# program, would write into the home.
unpacked_library=$(readlink -f "$work/root/$lib/libQarvo.so.$library_version")
mkdir -p "$work/home"
# shellcheck disable=SC2016
if env -u LD_LIBRARY_PATH -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
        -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" NO_AT_BRIDGE=1 \
        dbus-run-session -- "$top/scripts/with-window.sh" "$work/root/usr/bin/qarvo-demo" sh -c '
        title=$(xdotool getwindowname "$QARVO_WINDOW")
        [ "$title" = "Демонстрация Qarvo" ] || { echo "window title: $title"; exit 1; }
        grep -q " $1\$" "/proc/$QARVO_PID/maps" || { echo "the library loaded is not $1"; exit 1; }
    ' sh "$unpacked_library"; then
    pass "the unpacked program shows its window, with the unpacked library"
else
    fail "the unpacked program does not start as it should"
fi
left=$(cd "$work/home" && find . -mindepth 1 ! -path './.cache/openbox*' ! -path './.cache' \
    ! -path './.config/openbox*' ! -path './.config' | sort)
if [ -z "$left" ]; then pass "the program left nothing in its home"; else fail "the program left in its home: $left"; fi

# ---- The pkg-config file, as the system's -----------------------------------
# prefix=/usr, so pkg-config knows the paths for the system's and gives none:
# the flags of another library can never be put behind the system's copy.
pc=$work/root/$lib/pkgconfig/qarvo.pc
system_flags=$(env -u PKG_CONFIG_ALLOW_SYSTEM_CFLAGS -u PKG_CONFIG_ALLOW_SYSTEM_LIBS \
    PKG_CONFIG_LIBDIR="$(dirname "$pc")" pkg-config --cflags --libs qarvo | sed 's/ *$//')
if [ "$(sed -n 's/^prefix=//p' "$pc")" = /usr ] && [ "$system_flags" = "-lQarvo" ]; then
    pass "qarvo.pc: prefix=/usr, and pkg-config --cflags --libs qarvo gives $system_flags"
else
    fail "qarvo.pc: $(grep '^prefix=' "$pc"); pkg-config --cflags --libs qarvo gives '$system_flags'"
fi

# ---- A program of someone else's, built against the unpacked libqarvo-dev ---
consumer=$top/packaging/consumer
flags=$(PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/$lib/pkgconfig" \
    pkg-config --cflags --libs qarvo)
# shellcheck disable=SC2086
if cc -std=c99 -Wall -Wextra -Werror -o "$work/consumer" "$consumer/consumer.c" $flags &&
    LD_LIBRARY_PATH="$work/root/$lib" "$work/consumer" >/dev/null; then
    pass "a C program built with pkg-config against the unpacked packages runs"
else
    fail "a C program built with pkg-config against the unpacked packages (flags: $flags)"
fi
static_flags=$(PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/$lib/pkgconfig" \
    pkg-config --static --cflags --libs qarvo)
# shellcheck disable=SC2086
if cc -std=c99 -Wall -Wextra -Werror -static -o "$work/consumer-static" "$consumer/consumer.c" \
        $static_flags && "$work/consumer-static" >/dev/null &&
    ! readelf -d "$work/consumer-static" 2>/dev/null | grep -q NEEDED; then
    pass "a C program linked statically with pkg-config --static against the unpacked libqarvo-dev runs"
else
    fail "a C program linked statically against the unpacked libqarvo-dev (flags: $static_flags)"
fi
# Its dependencies, as dpkg-shlibdeps gives them to a package holding it,
# from the unpacked libqarvo1's symbols file.
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$work/debian/control"
if (cd "$work" && dpkg-shlibdeps -O -l"$work/debian/libqarvo1/$lib" consumer) >"$work/shlibdeps" 2>&1; then
    depends=$(sed -n 's/^shlibs:Depends=//p' "$work/shlibdeps")
    # It calls qarvoVersion, which came with 1.1.0 (the program, which calls
    # only the four functions of 1.0.0, depends on 1.0.0).
    if echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -qxF "libqarvo1 (>= 1.1.0)" &&
        ! echo "$depends" | grep -qi 'qt\|qarvo-demo'; then
        pass "the C program depends on: $depends"
    else
        fail "the C program depends on: $depends"
    fi
else
    fail "dpkg-shlibdeps on the C program:"; cat "$work/shlibdeps"
fi
# And through the CMake package of the unpacked tree.
if cmake -S "$consumer" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$work/root/usr" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/consumer-cmake" >>"$work/cmake.log" 2>&1 &&
    LD_LIBRARY_PATH="$work/root/$lib" "$work/consumer-cmake/qarvo_consumer" >/dev/null; then
    pass "a C program built with find_package(Qarvo) against the unpacked packages runs"
else
    fail "a C program built with find_package(Qarvo) against the unpacked packages:"; cat "$work/cmake.log"
fi

[ "$failures" -eq 0 ]
