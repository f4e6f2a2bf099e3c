#!/bin/sh
# Takes the screenshot docs/screenshot.png (shown in the README) of the
# program's window, frame included, on a display of its own: a number
# converted to binary notation and a text with its counts.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh screenshot
cmake --preset default >/dev/null
cmake --build --preset default --target qarvo-demo -j "$(nproc)" >/dev/null
# shellcheck disable=SC2016
scripts/with-window.sh build/default/bin/qarvo-demo sh -c '
    set -e
    window=$QARVO_WINDOW
    xdotool windowactivate --sync "$window"
    # By keyboard, as a user would: 2026 into the first box, "Из DEC в BIN"
    # chosen (Up from the button chooses the radio buttons in turn), convert;
    # then two lines into the text box.
    xdotool type --delay 20 2026
    xdotool key --delay 50 Tab Tab Up Up Tab space Tab
    xdotool type --delay 120 "Двоичная запись числа"
    xdotool key Return
    xdotool type --delay 120 "и очистка текста"
    # Let the last keys be drawn.
    sleep 1
    import -frame -window "$window" -strip "$1"
' sh docs/screenshot.png
echo "Wrote docs/screenshot.png"
