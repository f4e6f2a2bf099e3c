#!/bin/sh
# Builds everything and runs the whole test suite.
# With --werror (as CI calls it), compiler warnings fail the build.
# With --sanitize, the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer: any report, leaks included, fails its test.
# With --tsan, the library's own tests built with ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
preset=default
case "${1:-}" in
--werror) preset=ci ;;
--sanitize) preset=sanitize ;;
--tsan) preset=tsan ;;
esac
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
