#!/bin/sh
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet when everything is there. As root it installs; otherwise
# it uses sudo where there is one, or prints the one apt-get line to run.
set -eu

PACKAGES="
build-essential
cmake
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libxkbcommon-dev
libxcb1-dev
fonts-paratype
xvfb
xauth
openbox
x11-utils
xdotool
wmctrl
clang
libclang-rt-dev
desktop-file-utils
appstream
dpkg-dev
file
lintian
imagemagick
libbenchmark-dev
metacity
xfwm4
dbus-daemon
weston
xwayland
qt6-wayland
debhelper
devscripts
abigail-tools
python3
mingw-w64
wine64
"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif command -v sudo >/dev/null 2>&1; then
    run="sudo"
else
    echo "Please run as root: apt-get update && apt-get install -y$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$run apt-get update -qq
# shellcheck disable=SC2086
$run apt-get install -y -qq --no-install-recommends $missing >/dev/null
