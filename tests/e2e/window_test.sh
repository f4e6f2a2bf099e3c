#!/bin/sh
# Run beside the real program by scripts/with-window.sh --closes (a virtual X
# display with a window manager): its one window is titled "Демонстрация
# Qarvo", asks for a title bar with a close box only, is centred with its
# frame, cannot be resized, and takes the keyboard with the first focus in
# Edit1; then the window is closed through the window manager, after which
# with-window.sh expects the program to end with status 0.
set -u
export LC_ALL=C.UTF-8
window=$QARVO_WINDOW
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The frame's sizes are set once the window manager has framed the window.
tries=0
until xprop -id "$window" _NET_FRAME_EXTENTS | grep -q "="; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || { echo "FAIL the window was never framed"; exit 1; }
    sleep 0.1
done

title=$(xprop -id "$window" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
[ "$title" = "Демонстрация Qarvo" ] || fail "title is '$title'"

# The window class is the application title, from the executable's name.
xprop -id "$window" WM_CLASS | grep -q '= "qarvo-demo", "qarvo-demo"$' || fail "$(xprop -id "$window" WM_CLASS)"

# One window of the program in the window manager's list: one task-bar entry.
clients=$(xprop -root _NET_CLIENT_LIST | tr ',' '\n' | grep -c 0x)
[ "$clients" -eq 1 ] || fail "$clients managed windows, expected 1"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32 x 32 icon on the window"

# The frame asked for: moving and closing only; a border and a title, no
# window menu (its icon) and no resize handles. A normal window, so it keeps
# its task-bar entry.
hints=$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= *//')
[ "$hints" = "0x3, 0x24, 0xa, 0x0, 0x0" ] || fail "frame hints $hints"
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q '= _NET_WM_WINDOW_TYPE_NORMAL$' ||
    fail "$(xprop -id "$window" _NET_WM_WINDOW_TYPE)"

value() { # $1: xwininfo field, $2: window id or "root"
    if [ "$2" = root ]; then set -- "$1" -root; else set -- "$1" -id "$2"; fi
    xwininfo "$2" ${3:+"$3"} | sed -n "s/^ *$1: *\(-\{0,1\}[0-9]*\).*/\1/p"
}
# The program corrects its place once the frame is known: on a busy machine
# that may come a moment after the frame, so the place is read until it holds.
centred() {
    x=$(value "Absolute upper-left X" "$window")
    y=$(value "Absolute upper-left Y" "$window")
    width=$(value Width "$window")
    height=$(value Height "$window")
    screen_width=$(value Width root)
    screen_height=$(value Height root)
    # _NET_FRAME_EXTENTS: left, right, top, bottom
    # shellcheck disable=SC2046
    set -- $(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
    left=$1 right=$2 top=$3 bottom=$4
    want_x=$(((screen_width - width - left - right) / 2))
    want_y=$(((screen_height - height - top - bottom) / 2))
    [ "$want_x" -lt 0 ] && want_x=0
    [ "$want_y" -lt 0 ] && want_y=0
    [ $((x - left)) -eq "$want_x" ] && [ $((y - top)) -eq "$want_y" ]
}
tries=0
until centred || [ "$tries" -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
echo "window ${width}x${height} at $x,$y, frame $left,$right,$top,$bottom, screen ${screen_width}x${screen_height}"
centred || fail "frame at $((x - left)),$((y - top)), centred would be $want_x,$want_y"

# Fixed size: the window manager is told so, offers no resizing, and a
# request for another size changes nothing.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
echo "$hints" | grep -q "minimum size: $width by $height" || fail "no minimum size"
echo "$hints" | grep -q "maximum size: $width by $height" || fail "no maximum size"
if xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -Eq "_NET_WM_ACTION_(RESIZE|MAXIMIZE)"; then
    fail "the window manager offers resizing"
fi
xdotool windowsize "$window" $((width + 100)) $((height + 100))
sleep 0.5
[ "$(value Width "$window")x$(value Height "$window")" = "${width}x${height}" ] || fail "the window was resized"

# The keyboard, from the first focus on: "7" into Edit1, Tab past Edit2 to
# Button1, Up twice to choose RadioButton1, Tab to Button1 and Enter converts
# without an error. Down wraps to Edit1 and selects its text, "x" replaces it,
# three Tabs reach Button1 through the chosen RadioButton1, and Enter brings
# the error box. Had the first focus been anywhere else, the first Enter
# would have brought the box, or the second none.
boxes() { xdotool search --all --onlyvisible --pid "$QARVO_PID" --name '^qarvo-demo$' | wc -l; }
boxes_are() { [ "$(boxes)" -eq "$1" ]; }
# shellcheck source=scripts/await.sh
. "$(dirname "$0")/../../scripts/await.sh"
tries=0
until [ "$(xdotool getactivewindow 2>/dev/null)" = "$((window))" ] || [ "$tries" -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
xdotool key --delay 100 7 Tab Tab Up Up Tab Return
sleep 1
[ "$(boxes)" -eq 0 ] || fail "an error box after converting 7: the first focus was not in Edit1"
xdotool key --delay 100 Down x Tab Tab Tab Return
await 50 boxes_are 1 || fail "no error box after converting x"
# Enter closes the box; the window is active again.
xdotool key Return
await 50 boxes_are 0 || fail "Enter did not close the error box"

[ "$failures" -eq 0 ] || exit 1
# Through the window manager, as its close box does.
wmctrl -i -c "$window"
echo "PASS the window under ${QARVO_WM:-a window manager}; closed"
