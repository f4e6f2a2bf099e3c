#!/bin/sh
# Starts a program on a display of its own (a virtual X server on a free
# display number, with the openbox window manager), waits for its window to
# be shown, and runs a command beside it with DISPLAY, QARVO_WINDOW (the
# window's X id) and QARVO_PID (the program's process id) set. Then stops the
# program and the display. Fails when the window does not appear in time, when
# the program ends before the command has run, or when the command fails or
# takes more than 5 minutes.
# With --closes, the command closes the window instead, and the program must
# then end by itself within 20 seconds with status 0.
# usage: with-window.sh [--closes] PROGRAM COMMAND [ARGUMENT]...
set -eu
closes=""
[ "${1:-}" = "--closes" ] && { closes=yes; shift; }
[ $# -ge 2 ] || { echo "usage: $0 [--closes] PROGRAM COMMAND [ARGUMENT]..." >&2; exit 2; }
program=$1
shift

dir=$(mktemp -d)
xvfb="" openbox="" app=""
stop() {
    for pid in $app $openbox $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "with-window: $*" >&2
    for log in xvfb openbox program; do
        [ -s "$dir/$log.log" ] && { echo "--- $log:" >&2; cat "$dir/$log.log" >&2; }
    done
    exit 1
}

# Waits up to $1 tenths of a second for the command after it to succeed.
await() {
    limit=$1 tries=0
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt "$limit" ] || return 1
        sleep 0.1
    done
}

# Xvfb picks a free display number itself and writes it once it accepts
# clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
await 100 test -s "$dir/display" || fail "the X server did not start"
DISPLAY=:$(cat "$dir/display")
export DISPLAY

openbox --sm-disable >"$dir/openbox.log" 2>&1 &
openbox=$!
# xprop succeeds before the window manager is up, saying "not found".
await 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    fail "the window manager did not start"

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
