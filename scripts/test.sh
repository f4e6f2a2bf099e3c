#!/bin/sh
# Builds everything and runs the whole test suite.
# With --werror (as CI calls it), compiler warnings fail the build.
# With --sanitize, the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any report, leaks included, fails its test.
# With --library, the library alone (no Qt, no X11) and its C tests; with
# --windows-x64 or --windows-x86, Qarvo.dll cross-built with mingw-w64 and its
# tests (the 64-bit ones under wine64).
# With --tsan, the library's own tests built with ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
# Each installs what its build and tests use (scripts/deps.sh).
preset=default
sets=test
case "${1:-}" in
--werror) preset=ci sets="test bench" ;; # the ci preset builds the benchmarks
--sanitize) preset=sanitize ;;
--library) preset=library sets=library ;;
--windows-x64) preset=windows-x64 sets=windows ;;
--windows-x86) preset=windows-x86 sets=windows ;;
--tsan) preset=tsan ;;
esac
# shellcheck disable=SC2086
scripts/deps.sh $sets
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
