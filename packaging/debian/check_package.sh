#!/bin/sh
# Checks the Debian package as a user would meet it: its name and control
# fields, its exact file list, lintian, its desktop files as installed, and the
# unpacked program starting with its window shown, finding its library inside
# the unpacked tree through its RUNPATH.
# usage: check_package.sh PACKAGE.deb VERSION LIBRARY_VERSION
set -eu
deb=$1 version=$2 library_version=$3
here=$(cd "$(dirname "$0")" && pwd)
scripts=$here/../../scripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
pass() { echo "PASS $*"; }

name=$(basename "$deb")
if [ "$name" = "qarvo-demo_${version}_${arch}.deb" ]; then pass "file name $name"; else fail "file name $name"; fi

# Dependencies: the ones dpkg-shlibdeps finds, and the font of the window.
depends=$(dpkg-deb --field "$deb" Depends)
missing=""
for package in fonts-paratype qt6-qpa-plugins libqt6widgets6 libc6; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || missing="$missing $package"
done
if [ -z "$missing" ]; then pass "Depends: $depends"; else fail "Depends lacks$missing: $depends"; fi

# Every file and link, nothing more and nothing less.
lib=usr/lib/$multiarch
cat >"$work/expected" <<LIST
usr/bin/qarvo-demo
usr/include/Qarvo.h
$lib/cmake/Qarvo/QarvoConfig.cmake
$lib/cmake/Qarvo/QarvoConfigVersion.cmake
$lib/cmake/Qarvo/QarvoTargets-release.cmake
$lib/cmake/Qarvo/QarvoTargets.cmake
$lib/libQarvo.so -> libQarvo.so.1
$lib/libQarvo.so.1 -> libQarvo.so.$library_version
$lib/libQarvo.so.$library_version
$lib/pkgconfig/qarvo.pc
usr/share/applications/io.qarvo.Demo.desktop
usr/share/doc/qarvo-demo/changelog.gz
usr/share/doc/qarvo-demo/copyright
usr/share/icons/hicolor/128x128/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/256x256/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/32x32/apps/io.qarvo.Demo.png
usr/share/icons/hicolor/64x64/apps/io.qarvo.Demo.png
usr/share/man/man1/qarvo-demo.1.gz
usr/share/metainfo/io.qarvo.Demo.metainfo.xml
LIST
dpkg-deb --contents "$deb" | grep -v '/$' | sed 's|^.* \./||' | sort >"$work/actual"
if sort "$work/expected" | diff -u - "$work/actual" >"$work/list.diff"; then
    pass "file list ($(wc -l <"$work/actual") files and links)"
else
    fail "file list differs from the expected one:"; cat "$work/list.diff"
fi

# lintian: no errors, and no warning beyond those the README lists.
accepted="link-to-shared-library-in-wrong-package package-name-doesnt-match-sonames maintscript-calls-ldconfig"
# lintian exits with 1 when it reports errors (counted below), with more when
# it could not check the package.
lintian_status=0
timeout 600 lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>"$work/lintian.err" ||
    lintian_status=$?
unexpected=$(grep -E '^[EW]: ' "$work/lintian" | while read -r _ _ tag _; do
    case " $accepted " in *" $tag "*) ;; *) echo "$tag" ;; esac
done)
if [ "$lintian_status" -gt 1 ]; then
    fail "lintian did not run (status $lintian_status):"; cat "$work/lintian.err"
elif [ -z "$unexpected" ]; then
    pass "lintian: $(grep -cE '^W: ' "$work/lintian") known warnings, no errors"
else
    fail "lintian:"; cat "$work/lintian"
fi

dpkg-deb -x "$deb" "$work/root"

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

# The unpacked program must show its window and load the library of the
# unpacked tree, not any other copy.
unpacked_library=$(readlink -f "$work/root/$lib/libQarvo.so.$library_version")
# shellcheck disable=SC2016
if env -u LD_LIBRARY_PATH "$scripts/with-window.sh" "$work/root/usr/bin/qarvo-demo" sh -c '
        title=$(xdotool getwindowname "$QARVO_WINDOW")
        [ "$title" = "Демонстрация Qarvo" ] || { echo "window title: $title"; exit 1; }
        grep -q " $1\$" "/proc/$QARVO_PID/maps" || { echo "the library loaded is not $1"; exit 1; }
    ' sh "$unpacked_library"; then
    pass "the unpacked program shows its window, with the unpacked library"
else
    fail "the unpacked program does not start as it should"
fi

[ "$failures" -eq 0 ]
