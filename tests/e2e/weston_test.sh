#!/bin/sh
# The real program on a Wayland compositor (weston, with Xwayland), started
# here on a runtime folder of its own, on both of the program's paths:
#  - X11 through Xwayland, which the program prefers when both are there;
#  - Wayland, where no X display opens (and where QT_QPA_PLATFORM says so).
# headless: weston's headless backend. On each path the window appears at the
#   same fixed size, with size limits equal to its size (on Wayland, as the
#   program asks the compositor for them, read from the protocol log).
# keyboard: weston on its X11 backend in a virtual X server, which gives it a
#   keyboard (the headless one has none). On each path keys typed from the
#   first focus on convert a number and bring the error box, as in
#   window_test.sh.
# usage: weston_test.sh PROGRAM headless|keyboard
set -u
program=$1
mode=$2
export LC_ALL=C.UTF-8
work=$(mktemp -d)
pids=""
stop() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
abort() {
    echo "FAIL $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 30 "$log"; }
    done
    exit 1
}
# shellcheck source=scripts/await.sh
. "$(dirname "$0")/../../scripts/await.sh"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=qarvo-wayland
set -- --socket="$socket" --idle-time=0 --no-config --xwayland --log="$work/weston.log"
case $mode in
headless)
    weston --backend=headless-backend.so "$@" 2>"$work/xwayland.log" &
    pids="$!"
    ;;
keyboard)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids="$!"
    await 100 test -s "$work/display" || abort "the X server did not start"
    host=:$(cat "$work/display")
    DISPLAY=$host weston --backend=x11-backend.so --use-pixman --width=1024 --height=700 "$@" \
        2>"$work/xwayland.log" &
    pids="$! $pids"
    ;;
*)
    echo "usage: $0 PROGRAM headless|keyboard" >&2
    exit 2
    ;;
esac
await 100 grep -q "xserver listening on display" "$work/weston.log" || abort "weston did not start"
await 100 test -S "$XDG_RUNTIME_DIR/$socket" || abort "weston did not start"
xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n 1)
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland

# Starts the program; $1: log name, then variables for env.
start() {
    name=$1
    shift
    env -u QT_QPA_PLATFORM -u DISPLAY "$@" "$program" >"$work/$name.log" 2>&1 </dev/null &
    app=$!
    pids="$app $pids"
}
running() { kill -0 "$app" 2>/dev/null || abort "the program ended on the $name path"; }

# Wayland: the program's requests as its protocol log shows them. The first
# toplevel is the window; a second one titled with the application title is
# the error box.
wayland_shown() {
    grep -q 'set_title("Демонстрация Qarvo")' "$work/$name.log" &&
        grep -q 'set_window_geometry' "$work/$name.log"
}
wayland_boxes() { grep -c 'set_title("qarvo-demo")' "$work/$name.log"; }
check_wayland_window() {
    await 300 wayland_shown || abort "no window on the $name path"
    running
    grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$work/$name.log" || fail "$name: nothing drawn"
    min=$(sed -n 's/.*-> xdg_toplevel@[0-9]*\.set_min_size(\([0-9]*\), \([0-9]*\)).*/\1x\2/p' "$work/$name.log" | head -n 1)
    max=$(sed -n 's/.*-> xdg_toplevel@[0-9]*\.set_max_size(\([0-9]*\), \([0-9]*\)).*/\1x\2/p' "$work/$name.log" | head -n 1)
    size=$(sed -n 's/.*-> xdg_surface@[0-9]*\.set_window_geometry(0, 0, \([0-9]*\), \([0-9]*\)).*/\1x\2/p' "$work/$name.log" | head -n 1)
    echo "$name: window $size, limits $min to $max"
    if [ -z "$size" ] || [ "$min" != "$size" ] || [ "$max" != "$size" ]; then
        fail "$name: size $size, limits $min to $max"
    fi
}

# X11 through Xwayland.
x_window() { DISPLAY=$xwayland xdotool search --onlyvisible --pid "$app" | head -n 1; }
x_boxes() {
    DISPLAY=$xwayland xdotool search --all --onlyvisible --pid "$app" --name '^qarvo-demo$' | wc -l
}
check_x_window() {
    await 300 sh -c "DISPLAY=$xwayland xdotool search --onlyvisible --pid $app" ||
        abort "no X window on the $name path"
    running
    window=$(x_window)
    x_size=$(DISPLAY=$xwayland xwininfo -id "$window" | sed -n 's/^ *Width: *//p; s/^ *Height: *//p' | paste -sd x)
    hints=$(DISPLAY=$xwayland xprop -id "$window" WM_NORMAL_HINTS)
    echo "$name: window $x_size"
    echo "$hints" | grep -q "minimum size: $(echo "$x_size" | sed 's/x/ by /')" || fail "$name: minimum size"
    echo "$hints" | grep -q "maximum size: $(echo "$x_size" | sed 's/x/ by /')" || fail "$name: maximum size"
    [ "$(DISPLAY=$xwayland xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= *//')" = "0x3, 0x24, 0xa, 0x0, 0x0" ] ||
        fail "$name: frame hints"
}

# Whether the command $1 counts one.
counts_one() { [ "$("$1")" -eq 1 ]; }
# Both keys sequences of window_test.sh: the first converts 7 without an
# error, the second brings the error box for x; $1 counts the boxes.
type_keys() {
    DISPLAY=$host xdotool mousemove 100 100
    sleep 0.5
    DISPLAY=$host xdotool key --delay 100 7 Tab Tab Up Up Tab Return
    sleep 1
    [ "$($1)" -eq 0 ] || fail "$name: an error box after converting 7: the first focus was not in Edit1"
    DISPLAY=$host xdotool key --delay 100 Down x Tab Tab Tab Return
    await 50 counts_one "$1" || fail "$name: no error box after converting x"
}

case $mode in
headless)
    name=wayland
    start "$name" WAYLAND_DEBUG=client
    check_wayland_window
    wayland_size=$size
    kill "$app"

    # Both displays there: X11 is preferred.
    name=xwayland
    start "$name" DISPLAY="$xwayland"
    check_x_window
    [ "$x_size" = "$wayland_size" ] || fail "$x_size on X11, $wayland_size on Wayland"
    kill "$app"

    # The user's choice wins.
    name=chosen-wayland
    start "$name" DISPLAY="$xwayland" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client
    check_wayland_window
    [ -z "$(x_window)" ] || fail "$name: an X window"
    kill "$app"
    ;;
keyboard)
    name=wayland
    start "$name" WAYLAND_DEBUG=client
    check_wayland_window
    await 50 grep -q 'wl_keyboard@[0-9]*\.enter(' "$work/$name.log" || fail "$name: never had the keyboard"
    type_keys wayland_boxes
    running
    kill "$app"

    name=xwayland
    start "$name" DISPLAY="$xwayland"
    check_x_window
    await 50 sh -c "[ \"\$(DISPLAY=$xwayland xdotool getactivewindow 2>/dev/null)\" = \"$window\" ]" ||
        fail "$name: the window never became active"
    type_keys x_boxes
    running
    kill "$app"
    ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "PASS weston $mode: the window on Wayland and on Xwayland"
