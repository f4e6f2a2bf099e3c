// The figures of the summary: each a cost divided by its baseline, both
// measured in the same run on the same buffer, so that they hold on a noisy
// machine.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

// One side of a figure: prepare (untimed) brings the buffer to its starting
// state, run is the timed work.
struct Timed
{
    std::function<void()> prepare;
    std::function<void()> run;
};

// Times baseline and measured once each per iteration, in alternating order,
// and records the median of the per-iteration ratios as the figure name.
void measureRatio(benchmark::State &state, const std::string &name, double target,
                  const Timed &baseline, const Timed &measured);

// The same for a ratio that is printed for reference and has no target: what
// a bare Qt widget costs, or what a cost every box pays adds, to show where a
// target could lie.
void measureReference(benchmark::State &state, const std::string &name, const Timed &baseline,
                      const Timed &measured);

// Records a figure measured some other way.
void recordFigure(const std::string &name, double ratio, double target);
// And a reference ratio measured some other way.
void recordReference(const std::string &name, double ratio);

// Runs the benchmarks asked for on the command line, then prints one line a
// figure: ratio <name> <value> target <target> <ok|MISSED>, then one a
// reference: reference <name> <value>.
int runBenchmarks(int argc, char **argv);
