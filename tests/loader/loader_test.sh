#!/bin/sh
# The program must not start without a complete Qarvo library: the system
# loader stops it with its own message and status 127 before any of its code
# runs (so it prints nothing on standard output).
# usage: loader_test.sh PROGRAM INCOMPLETE_LIBRARY
set -u
program=$1
incomplete=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

expect_refusal() {
    # $1: case name, $2: text the loader's message must hold
    status=0
    env -u LD_LIBRARY_PATH DISPLAY= QT_QPA_PLATFORM=offscreen \
        "$dir/qarvo-demo" >"$dir/out" 2>"$dir/err" </dev/null || status=$?
    if [ "$status" -ne 127 ]; then
        echo "FAIL $1: exit status $status, expected 127"; failures=$((failures + 1))
    elif ! grep -q "$2" "$dir/err"; then
        echo "FAIL $1: loader message lacks '$2':"; cat "$dir/err"; failures=$((failures + 1))
    elif [ -s "$dir/out" ]; then
        echo "FAIL $1: the program's own code ran:"; cat "$dir/out"; failures=$((failures + 1))
    else
        echo "PASS $1: $(head -n 1 "$dir/err")"
    fi
}

cp "$program" "$dir/qarvo-demo"
expect_refusal "no library" "libQarvo.so.1"

cp "$incomplete" "$dir/libQarvo.so.1"
expect_refusal "library lacking delSymbols" "undefined symbol: delSymbols"

[ "$failures" -eq 0 ]
