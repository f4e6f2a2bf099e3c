/*
 * Each iteration times both sides of a figure back to back and yields one ratio, measured over
 * baseline; the median of these is filed under the figure's name. Both measuring functions share
 * that loop and differ in the map they write to, one with targets and one without. The maps fill
 * while the benchmarks run and are read once they have ended, so a result has to be recorded by
 * then to be printed.
 */
#include "Figures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

struct Figure
{
    double ratio;
    double target;
};

// Ordered by name, which is also the order of the printed lines.
std::map<std::string, Figure> &figures()
{
    static std::map<std::string, Figure> recorded;
    return recorded;
}

double secondsOf(const Timed &side)
{
    // An empty prepare is allowed, but run must be set: calling an empty std::function throws.
    if (side.prepare) {
        side.prepare();
    }
    const auto start = std::chrono::steady_clock::now();
    side.run();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

// Takes a copy, as sorting reorders it. The values must not be empty; 1, 2, 4, 10 give 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median ratio of measured to baseline, timed once each per iteration in
// alternating order, with both medians as counters; NaN when nothing ran.
double medianRatio(benchmark::State &state, const Timed &baseline, const Timed &measured)
{
    // One untimed round first: result buffers grown, pages touched, caches warm.
    secondsOf(baseline);
    secondsOf(measured);
    std::vector<double> ratios;
    std::vector<double> baselines;
    std::vector<double> costs;
    bool baselineFirst = true;
    while (state.KeepRunning()) {
        double base = 0;
        double cost = 0;
        // Swapping the order keeps the effect of running second, such as caches the other side
        // filled, from always falling on one side.
        if (baselineFirst) {
            base = secondsOf(baseline);
            cost = secondsOf(measured);
        } else {
            cost = secondsOf(measured);
            base = secondsOf(baseline);
        }
        baselineFirst = !baselineFirst;
        // Only the measured side's time is reported, and it counts only for benchmarks registered
        // with UseManualTime.
        state.SetIterationTime(cost);
        ratios.push_back(cost / base);
        baselines.push_back(base);
        costs.push_back(cost);
    }
    if (ratios.empty()) {
        return std::nan("");
    }
    const double ratio = median(ratios);
    state.counters["ratio"] = ratio;
    state.counters["baseline_ms"] = median(baselines) * 1e3;
    state.counters["measured_ms"] = median(costs) * 1e3;
    return ratio;
}

std::map<std::string, double> &references()
{
    static std::map<std::string, double> recorded;
    return recorded;
}

} // namespace

void measureRatio(benchmark::State &state, const std::string &name, double target,
                  const Timed &baseline, const Timed &measured)
{
    const double ratio = medianRatio(state, baseline, measured);
    // NaN compares false with any target, so recording it would print a filtered-out benchmark as
    // MISSED.
    if (!std::isnan(ratio)) {
        recordFigure(name, ratio, target);
    }
}

void measureReference(benchmark::State &state, const std::string &name, const Timed &baseline,
                      const Timed &measured)
{
    const double ratio = medianRatio(state, baseline, measured);
    if (!std::isnan(ratio)) {
        references()[name] = ratio;
    }
}

void recordFigure(const std::string &name, double ratio, double target)
{
    // A later record replaces an earlier one, which lets a caller overwrite a measured ratio with
    // infinity to force MISSED.
    figures()[name] = Figure{ratio, target};
}

void recordReference(const std::string &name, double ratio)
{
    references()[name] = ratio;
}

int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[name, figure] : figures()) {
        const bool ok = figure.ratio <= figure.target;
        // Targets under 1 (a figure far below its bare baseline) need four
        // digits to be read; others one, or two where they have them (1.05).
        const bool small = figure.target < 1;
        // 1.5 gives 15, whole, so one digit; 1.05 gives 10.5, so two.
        const bool tenths = figure.target * 10 == std::round(figure.target * 10);
        const int digits = small ? 4 : tenths ? 1 : 2;
        std::printf("ratio %s %.*f target %.*f %s\n", name.c_str(), small ? 4 : 2, figure.ratio,
                    digits, figure.target, ok ? "ok" : "MISSED");
    }
    for (const auto &[name, ratio] : references()) {
        std::printf("reference %s %.2f\n", name.c_str(), ratio);
    }
    std::fflush(stdout);
    // A missed target does not change the exit status; only the printed line tells.
    return 0;
}
