#!/bin/sh
# Builds the benchmarks (preset bench, Release) and runs them all, then prints
# the summary, one line a figure: ratio <name> <value> target <target> <ok|MISSED>,
# then one a reference ratio without a target: reference <name> <value>.
# Fails when a figure misses its target or a benchmark fails.
# --with-100mb also runs the memo's figures at 100 MB (bench_memo_scale
# --megabytes=100; a minute or two).
set -eu
large=false
if [ "${1:-}" = --with-100mb ]; then
    large=true
fi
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
if $large; then
    bench=build/bench/bin/bench_memo_scale
    { "$bench" --megabytes=100 || echo "FAILED $bench --megabytes=100"; } | tee -a "$log"
fi
echo
echo "Summary, $(date -u '+%Y-%m-%d %H:%M UTC'):"
grep -E '^(ratio|reference|FAILED) ' "$log"
! grep -qE '^(FAILED |ratio .* MISSED$)' "$log"
