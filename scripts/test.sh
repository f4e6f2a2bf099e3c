#!/bin/sh
# Builds everything and runs the whole test suite.
# With --werror (as CI calls it), compiler warnings fail the build.
set -eu
cd "$(dirname "$0")/.."
preset=default
[ "${1:-}" = "--werror" ] && preset=ci
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
