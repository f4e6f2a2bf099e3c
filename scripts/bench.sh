#!/bin/sh
# Builds the benchmarks (preset bench, Release) and runs them all, then prints
# the summary, one line a figure: ratio <name> <value> target <target> <ok|MISSED>.
# Fails when a figure misses its target or a benchmark fails.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh run bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for bench in build/bench/bin/bench_*; do
    { "$bench" || echo "FAILED $bench"; } | tee -a "$log"
done
echo
echo "Summary, $(date -u '+%Y-%m-%d %H:%M UTC'):"
grep -E '^(ratio|FAILED) ' "$log"
! grep -qE '^(FAILED |ratio .* MISSED$)' "$log"
