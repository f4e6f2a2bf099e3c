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
preset=default
case "${1:-}" in
--werror) preset=ci ;;
--sanitize) preset=sanitize ;;
--library) preset=library ;;
--windows-x64) preset=windows-x64 ;;
--windows-x86) preset=windows-x86 ;;
--tsan) preset=tsan ;;
esac
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
