#!/bin/sh
# The program started where no display can be opened (DISPLAY pointing
# nowhere, or not set; WAYLAND_DISPLAY pointing nowhere; a window system
# whose platform plugin is missing) ends with one line on stderr that says
# so, nothing on stdout, and exit status 1: no abort, no core, no page of
# toolkit advice.
# usage: no_display_test.sh PROGRAM
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL $*"
    echo "stderr:"
    cat "$work/err"
    exit 1
}

mkdir -m 700 "$work/runtime"
for display in nowhere unset wayland-nowhere plugin-missing; do
    case $display in
    unset) set -- -u DISPLAY ;;
    wayland-nowhere) set -- -u DISPLAY WAYLAND_DISPLAY=nowhere ;;
    plugin-missing) set -- -u DISPLAY QT_QPA_PLATFORM=absent ;;
    *) set -- DISPLAY="$display" ;;
    esac
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" XDG_RUNTIME_DIR="$work/runtime" \
        timeout 60 "$program" >"$work/out" 2>"$work/err" </dev/null
    status=$?
    [ "$status" -eq 1 ] || fail "DISPLAY $display: exit status $status, expected 1"
    [ ! -s "$work/out" ] || fail "DISPLAY $display: wrote to stdout"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "DISPLAY $display: not one line on stderr"
    grep -q '^qarvo-demo: cannot open the display: ' "$work/err" ||
        fail "DISPLAY $display: unexpected message"
    echo "PASS DISPLAY $display: $(cat "$work/err")"
done
