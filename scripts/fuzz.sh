#!/bin/sh
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one for SECONDS (default 30), starting from its seed corpus in
# fuzz/corpus/. Any crash, sanitizer report, leak or failed check fails the run;
# the input that caused it is kept in build/fuzz/artifacts/.
#   scripts/fuzz.sh [SECONDS] [FUZZER...]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
scripts/deps.sh run fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

if [ $# -eq 0 ]; then
    for source in fuzz/*_fuzzer.cpp; do
        set -- "$@" "$(basename "$source" .cpp)"
    done
fi

mkdir -p build/fuzz/artifacts build/fuzz/logs
failed=""
for name in "$@"; do
    # New inputs go to a scratch folder, so the committed seeds stay as they are.
    scratch=$(mktemp -d)
    log=build/fuzz/logs/$name.log
    echo "fuzzing $name for ${seconds}s"
    # The outer timeout only catches a fuzzer that stops honouring its own limits.
    if timeout $((seconds + 300)) "build/fuzz/bin/$name" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$name-" \
        "$scratch" "fuzz/corpus/$name" >"$log" 2>&1; then
        grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
    else
        echo "FAILED: $name (log: $log)" >&2
        tail -n 60 "$log" >&2
        failed="$failed $name"
    fi
    rm -rf "$scratch"
done
[ -z "$failed" ] || { echo "fuzzers failed:$failed" >&2; exit 1; }
