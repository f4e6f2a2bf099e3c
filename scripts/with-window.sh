#!/bin/sh
# Starts a program on a display of its own (a virtual X server on a free
# display number, with a window manager: openbox unless --wm names metacity or
# xfwm4), waits for its window to be shown, and runs a command beside it with
# DISPLAY, QARVO_WM (the window manager), QARVO_WINDOW (the window's X id)
# and QARVO_PID (the program's process id) set. Then stops the program and
# the display. Fails when the window does not appear in time, when the
# program ends before the command has run, or when the command fails or
# takes more than 5 minutes.
# With --closes, the command closes the window instead, and the program must
# then end by itself within 20 seconds with status 0.
# With --dpi, the display announces that resolution through the Xft.dpi
# resource, as desktops set it for a dense screen.
# Without a command, the program (a test that shows windows of its own) runs
# to its end on the display, and its status is the result.
# usage: with-window.sh [--closes] [--wm WM] [--dpi DPI] PROGRAM [COMMAND [ARGUMENT]...]
set -eu
closes="" wm=openbox dpi="" bus=""
usage() {
    echo "usage: $0 [--closes] [--wm openbox|metacity|xfwm4] [--dpi DPI] PROGRAM [COMMAND [ARGUMENT]...]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
    --closes) closes=yes ;;
    --wm) [ $# -ge 2 ] || usage; wm=$2; shift ;;
    --dpi) [ $# -ge 2 ] || usage; dpi=$2; shift ;;
    *) break ;;
    esac
    shift
done
[ $# -ge 1 ] || usage
program=$1
shift
case $wm in
openbox) start_wm="openbox --sm-disable" ;;
metacity) start_wm="metacity --sm-disable --no-composite" ;;
xfwm4) start_wm="xfwm4 --compositor=off --sm-client-disable" bus=yes ;;
*) usage ;;
esac

dir=$(mktemp -d)
xvfb="" wm_pid="" bus_pid="" app=""
stop() {
    for pid in $app $wm_pid $bus_pid $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "with-window: $*" >&2
    for log in xvfb wm program; do
        [ -s "$dir/$log.log" ] && { echo "--- $log:" >&2; cat "$dir/$log.log" >&2; }
    done
    exit 1
}

# shellcheck source=scripts/await.sh
. "$(dirname "$0")/await.sh"

# Xvfb picks a free display number itself and writes it once it accepts
# clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
await 100 test -s "$dir/display" || fail "the X server did not start"
DISPLAY=:$(cat "$dir/display")
export DISPLAY

# No session bus of the user's: the window managers run on their built-in
# settings. xfwm4 will not start without one, so it gets a bus of its own,
# ended with the display; without the accessibility bridge, so that the bus
# starts no accessibility services that would outlive it.
bus_address=""
if [ -n "$bus" ]; then
    dbus-daemon --session --fork --print-address=4 --print-pid=5 \
        4>"$dir/bus.address" 5>"$dir/bus.pid" 2>"$dir/bus.log" || fail "no session bus for $wm"
    bus_pid=$(cat "$dir/bus.pid")
    bus_address=$(cat "$dir/bus.address")
fi
# shellcheck disable=SC2086
env -u DBUS_SESSION_BUS_ADDRESS ${bus_address:+DBUS_SESSION_BUS_ADDRESS=$bus_address} NO_AT_BRIDGE=1 \
    $start_wm >"$dir/wm.log" 2>&1 &
wm_pid=$!
QARVO_WM=$wm
export QARVO_WM
# xprop succeeds before the window manager is up, saying "not found".
await 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "the window manager $wm did not start"
if [ -n "$dpi" ]; then
    # Set once the window manager is connected: the server drops its
    # resources when its last client leaves.
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s' "$dpi")"
fi

if [ $# -eq 0 ]; then
    status=0
    env -u QT_QPA_PLATFORM timeout 300 "$program" </dev/null || status=$?
    exit "$status"
fi

env -u QT_QPA_PLATFORM "$program" >"$dir/program.log" 2>&1 </dev/null &
app=$!
ended=""
shown() {
    kill -0 "$app" 2>/dev/null || { ended=yes; return 0; }
    xdotool search --onlyvisible --pid "$app"
}
await 300 shown || fail "no window of $program appeared within 30 seconds"
[ -z "$ended" ] || fail "$program ended before showing a window"
QARVO_WINDOW=$(xdotool search --onlyvisible --pid "$app" | head -n 1)
QARVO_PID=$app
export QARVO_WINDOW QARVO_PID

status=0
timeout 300 "$@" || status=$?
if [ -n "$closes" ]; then
    [ "$status" -eq 0 ] || fail "the command failed (status $status): $*"
    gone() { ! kill -0 "$app" 2>/dev/null; }
    await 200 gone || fail "$program still runs 20 seconds after its window was closed"
    ended=0
    wait "$app" || ended=$?
    app=""
    [ "$ended" -eq 0 ] || fail "$program ended with status $ended after its window was closed"
    exit 0
fi
kill -0 "$app" 2>/dev/null || fail "$program ended while its window was in use"
[ "$status" -eq 0 ] || fail "the command failed (status $status): $*"
