#!/bin/sh
# Builds the program and starts it.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qarvo-demo -j "$(nproc)" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "qarvo-demo needs a display; on a machine without one, run: xvfb-run -a $0" >&2
    exit 1
fi
exec build/default/bin/qarvo-demo
