#!/bin/sh
# Builds the program (preset program: no tests) and starts it, in the
# graphical session this is run from.
set -eu
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "qarvo-demo needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set): run $0 from one" >&2
    exit 1
fi
scripts/deps.sh run
cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)" >/dev/null
exec build/program/bin/qarvo-demo
