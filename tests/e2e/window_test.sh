#!/bin/sh
# The real program on a virtual X display with a window manager (Xvfb and
# openbox): its one window is titled "Демонстрация Qarvo", centred with its
# frame, cannot be resized, and closing it through the window manager ends
# the program at once with status 0.
# usage: window_test.sh PROGRAM
set -u
program=$1
dir=$(mktemp -d)
export LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
    for pid in $app_pid $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Polls a condition for up to 20 seconds: a start-up that hangs fails the
# test instead of hanging it.
wait_for() {
    tries=0
    while ! eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -ge 200 ] && return 1
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
wait_for '[ -s "$dir/display" ]' || { echo "FAIL Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY

openbox --sm-disable >"$dir/openbox.log" 2>&1 &
wm_pid=$!
wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "FAIL openbox did not start"; cat "$dir/openbox.log"; exit 1; }

# The exit status lands in a file once the program has ended.
(
    "$program" >"$dir/out" 2>"$dir/err" </dev/null &
    echo $! >"$dir/pid"
    wait $!
    echo $? >"$dir/status"
) &
wait_for '[ -s "$dir/pid" ]'
app_pid=$(cat "$dir/pid")

# The program's window, once the window manager has framed it.
window=
find_window() {
    window=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q "="
}
if ! wait_for find_window; then
    echo "FAIL no window appeared"; cat "$dir/err"; exit 1
fi

title=$(xprop -id "$window" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p')
[ "$title" = "Демонстрация Qarvo" ] || fail "title is '$title'"

# One window of the program in the window manager's list: one task-bar entry.
clients=$(xprop -root _NET_CLIENT_LIST | tr ',' '\n' | grep -c 0x)
[ "$clients" -eq 1 ] || fail "$clients managed windows, expected 1"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32 x 32 icon on the window"

value() { # $1: xwininfo field
    xwininfo -id "$2" | sed -n "s/^ *$1: *\(-\{0,1\}[0-9]*\).*/\1/p"
}
x=$(value "Absolute upper-left X" "$window")
y=$(value "Absolute upper-left Y" "$window")
width=$(value "Width" "$window")
height=$(value "Height" "$window")
screen_width=$(xwininfo -root | sed -n 's/^ *Width: *//p')
screen_height=$(xwininfo -root | sed -n 's/^ *Height: *//p')
# _NET_FRAME_EXTENTS: left, right, top, bottom
set -- $(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= *//; s/,/ /g')
left=$1 right=$2 top=$3 bottom=$4
outer_width=$((width + left + right))
outer_height=$((height + top + bottom))
want_x=$(((screen_width - outer_width) / 2))
want_y=$(((screen_height - outer_height) / 2))
[ "$want_x" -lt 0 ] && want_x=0
[ "$want_y" -lt 0 ] && want_y=0
frame_x=$((x - left))
frame_y=$((y - top))
echo "window ${width}x${height} at $x,$y, frame $left,$right,$top,$bottom, screen ${screen_width}x${screen_height}"
[ "$frame_x" -eq "$want_x" ] && [ "$frame_y" -eq "$want_y" ] ||
    fail "frame at $frame_x,$frame_y, centred would be $want_x,$want_y"

# Fixed size: the window manager is told so, offers no resizing, and a
# request for another size changes nothing.
xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: $width by $height" || fail "no minimum size"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "maximum size: $width by $height" || fail "no maximum size"
if xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -Eq "_NET_WM_ACTION_(RESIZE|MAXIMIZE)"; then
    fail "the window manager offers resizing"
fi
xdotool windowsize "$window" $((width + 100)) $((height + 100))
sleep 0.5
[ "$(value Width "$window")x$(value Height "$window")" = "${width}x${height}" ] || fail "the window was resized"

# Closing through the window manager (as its close box does) ends the program.
wmctrl -i -c "$window"
if wait_for '[ -s "$dir/status" ]'; then
    app_pid=
    status=$(cat "$dir/status")
    [ "$status" -eq 0 ] || fail "exit status $status after closing"
else
    fail "the program still runs after its window was closed"
fi

[ "$failures" -eq 0 ] && echo "PASS the window under a window manager"
[ "$failures" -eq 0 ]
