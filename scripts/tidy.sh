#!/bin/sh
# The naming rule for private helpers (README, "Conventions"): clang-tidy's
# readability-identifier-naming over every source of the program and the
# library, whatever subfolder it sits in, with the compile commands of the ci
# preset; any finding fails. CI runs it after scripts/test.sh --werror, which
# has built that preset (the moc output the sources include comes from the
# build).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh tidy
[ -f build/ci/compile_commands.json ] || scripts/test.sh --werror
# shellcheck disable=SC2046
clang-tidy -p build/ci --quiet --checks='-*,readability-identifier-naming' \
    --warnings-as-errors='*' $(find qarvo text toolkit window -name '*.cpp' | sort)
echo "naming: clean"
