#!/bin/sh
# Installs the Debian packages that a job needs, named by its sets:
#   scripts/deps.sh SET...
#   run       build the program and start it
#   test      run the test suite (virtual displays, window managers, weston,
#             the desktop file and ABI checkers, a CJK font for the wrap of
#             ideographs); includes run
#   bench     Google Benchmark (the benchmarks; the ci preset builds them),
#             a virtual display, a window manager, xclip for the paste
#             from another X program and the CJK font
#   fuzz      clang and its libFuzzer runtime
#   library   the library alone and its C tests: no Qt, no X11
#   windows   mingw-w64 and wine64, for Qarvo.dll and its tests
#   package   debhelper, lintian and the other package checks; includes test
#   screenshot  imagemagick's import; includes test
#   tidy      clang-tidy, for the naming rule
#   ci        everything .ci/run uses
# Idempotent and quiet when everything is there. As root it installs, showing
# apt's progress; otherwise it uses sudo where there is one, or prints the one
# apt-get line to run: the one it would run itself, with what the README's two
# commands (scripts/run.sh, scripts/test.sh) need added, so that one line
# serves both.
set -eu

run="
build-essential
cmake
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libxkbcommon-dev
libxcb1-dev
fonts-paratype
qt6-wayland
"
test="$run
xvfb
openbox
x11-utils
xdotool
xclip
wmctrl
metacity
xfwm4
dbus-daemon
weston
xwayland
desktop-file-utils
appstream
abigail-tools
python3
man-db
fonts-wqy-microhei
"
bench="
libbenchmark-dev
fonts-wqy-microhei
xvfb
openbox
x11-utils
xclip
"
fuzz="
clang
libclang-rt-dev
"
library="
build-essential
cmake
pkg-config
abigail-tools
python3
man-db
"
windows="
build-essential
cmake
mingw-w64
wine64
"
# dbus-x11 as on desktops: libdbus then starts a session bus for a program
# that has none, which the package check must keep out of what it checks.
package="$test
debhelper
devscripts
dpkg-dev
file
lintian
dbus-x11
"
screenshot="$test
imagemagick
"
tidy="
clang-tidy
"

[ $# -gt 0 ] || { echo "usage: $0 SET... (run test bench fuzz library windows package screenshot tidy ci)" >&2; exit 2; }
# The packages of the sets named, one a line.
packages_of() {
    for set in "$@"; do
        case "$set" in
        run) echo "$run" ;;
        test) echo "$test" ;;
        bench) echo "$bench" ;;
        fuzz) echo "$fuzz" ;;
        library) echo "$library" ;;
        windows) echo "$windows" ;;
        package) echo "$package" ;;
        screenshot) echo "$screenshot" ;;
        tidy) echo "$tidy" ;;
        ci) echo "$test $bench $fuzz $library $windows $package $tidy" ;;
        *) echo "$0: no set named $set" >&2; return 2 ;;
        esac
    done
}
# Those not installed, each once, after a blank.
missing_of() {
    list=$(packages_of "$@") || exit 2
    # shellcheck disable=SC2086
    for package in $(printf '%s\n' $list | sort -u); do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$package"
        fi
    done
}

missing=$(missing_of "$@")
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    # Without a way to install: one line for this job and the README's two.
    all=$(missing_of "$@" run test)
    echo "Missing packages:$missing" >&2
    echo "Please run as root: apt-get update && apt-get install -y --no-install-recommends$all" >&2
    exit 1
fi
echo "Installing missing packages:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing
