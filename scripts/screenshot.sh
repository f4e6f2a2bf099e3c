#!/bin/sh
# Takes the screenshot docs/screenshot.png (shown in the README) of the
# program's window, frame included, on a display of its own: a number
# converted to binary notation and a text with its counts.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qarvo-demo -j "$(nproc)" >/dev/null
# shellcheck disable=SC2016
scripts/with-window.sh build/default/bin/qarvo-demo sh -c '
    set -e
    window=$QARVO_WINDOW
    xdotool windowactivate --sync "$window"
    sleep 1
    import -frame -window "$window" -strip "$1"
' sh docs/screenshot.png
echo "Wrote docs/screenshot.png"
