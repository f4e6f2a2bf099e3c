// The library's figures: counting and removing on 100 MB, against the
// machine's limits of reading the buffer once (memchr for an absent byte) and
// copying it once (memcpy).
#include "BenchText.h"
#include "Figures.h"
#include "Qarvo.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::size_t size = std::size_t{100} << 20;
constexpr int iterations = 15;

const std::string &text()
{
    static const std::string generated = benchText(size);
    return generated;
}

void count(benchmark::State &state, const std::string &name, const char *pattern)
{
    const std::string &input = text();
    // A byte the text never holds: memchr reads all of it. It scans bytes,
    // not a string, so no terminator is missing.
    const auto scan = [&] {
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
        const void *found = std::memchr(input.data(), '\x01', input.size());
        benchmark::DoNotOptimize(found);
    };
    measureRatio(state, name, 2.0, {{}, scan},
                 {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern)); }});
}

void removal(benchmark::State &state, const std::string &name, const char *pattern)
{
    const std::string &input = text();
    const std::unique_ptr<char[]> copy(new char[input.size() + 1]);
    std::memset(copy.get(), 0, input.size() + 1); // touch every page before timing
    measureRatio(state, name, 3.0,
                 {{},
                  [&] {
                      std::memcpy(copy.get(), input.c_str(), input.size() + 1);
                      benchmark::ClobberMemory();
                  }},
                 {{}, [&] { benchmark::DoNotOptimize(delSymbols(input.c_str(), pattern)); }});
}

// A pattern of 1 MB in a text of 2 MB, both of one byte repeated but for the
// pattern's last: a naive search would compare about a megabyte at each of a
// million places. Against a three-byte pattern of the same kind in the same
// text, which takes the same portable search: a linear search costs about
// the same for both.
void longPattern(benchmark::State &state, const std::string &name, const char *)
{
    const std::size_t mb = std::size_t{1} << 20;
    const std::string input(2 * mb, 'a');
    const std::string pattern = std::string(mb - 1, 'a') + 'b';
    measureRatio(
        state, name, 3.0,
        {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), "aab")); }},
        {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern.c_str())); }});
}

} // namespace

int main(int argc, char **argv)
{
    const auto add = [](const char *name, auto measure, const char *pattern) {
        benchmark::RegisterBenchmark(
            name, [=](benchmark::State &state) { measure(state, name, pattern); })
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    };
    add("count_blank_100mb", count, " ");
    add("count_crlf_100mb", count, "\r\n");
    add("del_blank_100mb", removal, " ");
    add("del_crlf_100mb", removal, "\r\n");
    add("count_1mb_pattern_2mb", longPattern, "");
    return runBenchmarks(argc, argv);
}
