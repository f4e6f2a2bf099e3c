// The library's figures: counting and removing on 100 MB, against the
// machine's limits of reading the buffer once (memchr for an absent byte) and
// copying it once (memcpy), and, for patterns of three bytes and more, against
// the C library's memmem over the same text and the library's own count of
// one byte.
#include "BenchText.h"
#include "Figures.h"
#include "Qarvo.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

// The count and the removal the C library's memmem gives, the length of the
// text known, a match skipped as the library skips it.
std::size_t memmemCount(std::string_view input, std::string_view pattern)
{
    std::size_t found = 0;
    const char *at = input.data();
    const char *end = at + input.size();
    while (const void *hit =
               memmem(at, static_cast<std::size_t>(end - at), pattern.data(), pattern.size())) {
        ++found;
        at = static_cast<const char *>(hit) + pattern.size();
    }
    return found;
}

void memmemRemove(std::string_view input, std::string_view pattern, char *out)
{
    const char *at = input.data();
    const char *end = at + input.size();
    while (const void *hit =
               memmem(at, static_cast<std::size_t>(end - at), pattern.data(), pattern.size())) {
        const auto *match = static_cast<const char *>(hit);
        std::memcpy(out, at, static_cast<std::size_t>(match - at));
        out += match - at;
        at = match + pattern.size();
    }
    std::memcpy(out, at, static_cast<std::size_t>(end - at));
    out[end - at] = '\0';
}

// A pattern of three bytes and more: at most 0.6 times memmem's time, and,
// a second figure, within 2 times the library's count of one byte, which
// runs at memory speed.
void longCount(benchmark::State &state, const std::string &name, const char *pattern)
{
    const std::string &input = text();
    measureRatio(state, name, 0.6,
                 {{}, [&] { benchmark::DoNotOptimize(memmemCount(input, pattern)); }},
                 {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern)); }});
}

void longCountOverBlank(benchmark::State &state, const std::string &name, const char *pattern)
{
    const std::string &input = text();
    measureRatio(state, name, 2.0,
                 {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), " ")); }},
                 {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern)); }});
}

void longRemoval(benchmark::State &state, const std::string &name, const char *pattern)
{
    const std::string &input = text();
    const std::unique_ptr<char[]> copy(new char[input.size() + 1]);
    std::memset(copy.get(), 0, input.size() + 1); // touch every page before timing
    measureRatio(state, name, 0.6,
                 {{},
                  [&] {
                      memmemRemove(input, pattern, copy.get());
                      benchmark::ClobberMemory();
                  }},
                 {{}, [&] { benchmark::DoNotOptimize(delSymbols(input.c_str(), pattern)); }});
}

// The scan's own speed, not the memory's: the 10-byte pattern over 256 KB of
// the text, which stays in the cache, against memchr over the same bytes. A
// reference, as it depends on the processor: where memory is fast enough,
// the 100 MB figures above wait for it whatever the scan does.
void longCountInCache(benchmark::State &state, const std::string &name, const char *pattern)
{
    constexpr int calls = 64;
    const std::string input = benchText(std::size_t{256} << 10);
    measureReference(state, name,
                     {{},
                      [&] {
                          for (int i = 0; i < calls; ++i) {
                              // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
                              const void *found = std::memchr(input.data(), '\x01', input.size());
                              benchmark::DoNotOptimize(found);
                          }
                      }},
                     {{}, [&] {
                          for (int i = 0; i < calls; ++i) {
                              benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern));
                          }
                      }});
}

// The worst cases of a search that filters on a few of the pattern's bytes:
// periodic texts, the pattern's first two bytes repeated, where the pattern
// fails late. With "aaaaaaaaab" no filter on its rare last byte passes; with
// "abababababaa" one on any two bytes passes every other position, and the
// search must give up filtering. Within 1.5 times memmem on the same text, so
// no text makes the search slow.
void periodicCount(benchmark::State &state, const std::string &name, const char *pattern)
{
    std::string input(size, pattern[0]);
    for (std::size_t i = 1; i < size; i += 2) {
        input[i] = pattern[1];
    }
    measureRatio(state, name, 1.5,
                 {{}, [&] { benchmark::DoNotOptimize(memmemCount(input, pattern)); }},
                 {{}, [&] { benchmark::DoNotOptimize(countSymbols(input.c_str(), pattern)); }});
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
    // Mixed text: "ab " and "да" occur some ten thousand times, the ten bytes
    // " да не" never.
    const char *three = "ab ";
    const char *four = "\xD0\xB4\xD0\xB0";
    const char *ten = " \xD0\xB4\xD0\xB0 \xD0\xBD\xD0\xB5";
    add("count_3byte_100mb", longCount, three);
    add("count_4byte_100mb", longCount, four);
    add("count_10byte_100mb", longCount, ten);
    add("count_3byte_over_blank_100mb", longCountOverBlank, three);
    add("count_4byte_over_blank_100mb", longCountOverBlank, four);
    add("count_10byte_over_blank_100mb", longCountOverBlank, ten);
    add("del_3byte_100mb", longRemoval, three);
    add("del_4byte_100mb", longRemoval, four);
    add("del_10byte_100mb", longRemoval, ten);
    add("count_10byte_in_cache_256kb", longCountInCache, ten);
    add("count_periodic_a_100mb", periodicCount, "aaaaaaaaab");
    add("count_periodic_ab_100mb", periodicCount, "abababababaa");
    return runBenchmarks(argc, argv);
}
