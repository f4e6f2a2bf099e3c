#!/bin/sh
# Builds the program and starts it, in the graphical session this is run
# from. Where scripts/test.sh has configured build/default, the program is
# built there, reusing what the tests built; otherwise in build/program
# (preset program: no tests). The build shows its progress.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "qarvo-demo needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): run $0 from one" >&2
    exit 1
fi
scripts/deps.sh run
if [ -f build/default/CMakeCache.txt ]; then
    build=build/default
    echo "Building the program in $build (configured by scripts/test.sh)"
    cmake --build "$build" --target qarvo-demo -j "$(nproc)"
else
    build=build/program
    cmake --preset program
    cmake --build --preset program -j "$(nproc)"
fi
exec "$build/bin/qarvo-demo"
