// The memo store's own costs at 100 MB, without a widget: what a keystroke
// costs it in the middle and at either end, mapping a far position, finding
// a paragraph's ends in the joined text, and each clean-up's write, undo and
// redo. Timings only: the memo's figures against
// their targets are bench_memo's.
#include "BenchText.h"
#include "Figures.h"
#include "text/LibraryForm.h"
#include "text/MemoStore.h"
#include "text/MemoUndo.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr qsizetype megabyte = qsizetype{1} << 20;
constexpr qsizetype size = 100 * megabyte;

const String &text()
{
    static const String generated = [] {
        const std::string bytes = benchText(std::size_t(size));
        return String(bytes.data(), qsizetype(bytes.size()));
    }();
    return generated;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A store holding the 100 MB text, made once: adopting it is not measured
// here.
MemoStore &store()
{
    static MemoStore *made = [] {
        auto *fresh = new MemoStore;
        fresh->Adopt(NormaliseToLibraryForm(text()));
        return fresh;
    }();
    return *made;
}

// One typed character at a position (a fraction of the length), timed, and
// taken back outside the timing. The caret's offset is mapped as the view
// maps it, inside the timing.
void keystroke(benchmark::State &state, double where)
{
    MemoStore &memo = store();
    const qsizetype position = qsizetype(double(memo.Length()) * where);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const qsizetype offset = memo.OffsetOf(position);
        memo.Replace(offset, offset, "x");
        state.SetIterationTime(secondsSince(start));
        memo.Replace(offset, offset + 1, {});
    }
    state.counters["checkpoints"] = double(memo.CheckpointCount());
}

// Positions far from each other in turn: a binary search and a walk of a few
// KB each, never a walk from the start.
void farMapping(benchmark::State &state)
{
    MemoStore &memo = store();
    std::mt19937_64 random(5);
    std::uniform_int_distribution<qsizetype> anywhere(0, memo.Length());
    for (auto _ : state) {
        const qsizetype position = anywhere(random);
        const auto start = std::chrono::steady_clock::now();
        const qsizetype offset = memo.OffsetOf(position);
        benchmark::DoNotOptimize(memo.PositionOf(offset));
        benchmark::DoNotOptimize(memo.ParagraphStart(offset));
        state.SetIterationTime(secondsSince(start));
    }
}

// Paragraph ends found from anywhere in the one paragraph that both
// clean-ups leave: through the checkpoints, never a walk through it.
void paragraphOfJoined(benchmark::State &state)
{
    MemoStore memo;
    String joined = text();
    joined.replace(' ', String()).replace("\r\n", String());
    memo.Adopt(std::move(joined));
    std::mt19937_64 random(7);
    std::uniform_int_distribution<qsizetype> anywhere(0, memo.Size());
    for (auto _ : state) {
        const qsizetype offset = anywhere(random);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(memo.ParagraphStart(offset));
        benchmark::DoNotOptimize(memo.ParagraphEnd(offset));
        state.SetIterationTime(secondsSince(start));
    }
}

// A clean-up as the store sees it: the write of the text without the
// pattern, the old text kept whole, its undo and its redo, each timed. The
// second clean-up starts from the text the first one left.
void cleanUp(benchmark::State &state, bool lineBreaks)
{
    String before = text();
    if (lineBreaks) {
        before.replace(' ', String());
    }
    MemoStore memo;
    memo.Adopt(before);
    MemoUndo undo;
    String cleaned = before;
    if (lineBreaks) {
        cleaned.replace("\r\n", String());
    } else {
        cleaned.replace(' ', String());
    }
    double write = 0;
    double undone = 0;
    double redone = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        undo.Write(memo, cleaned, {}, {});
        const double writing = secondsSince(start);
        start = std::chrono::steady_clock::now();
        undo.Undo(memo);
        const double undoing = secondsSince(start);
        start = std::chrono::steady_clock::now();
        undo.Redo(memo);
        const double redoing = secondsSince(start);
        state.SetIterationTime(writing + undoing + redoing);
        write += writing;
        undone += undoing;
        redone += redoing;
        undo.Undo(memo);
        undo.Clear();
        if (memo.Size() != before.size()) {
            state.SkipWithError("the clean-up did not come back");
            return;
        }
    }
    const auto iterations = double(state.iterations());
    state.counters["write_ms"] = write / iterations * 1000;
    state.counters["undo_ms"] = undone / iterations * 1000;
    state.counters["redo_ms"] = redone / iterations * 1000;
}

// A whole new text taken by the store: its checkpoints counted, nothing
// copied (the buffer has the room the store wants).
void adopt(benchmark::State &state)
{
    // Two buffers, taken in turn.
    MemoStore memo;
    String buffer = MemoStore::Buffer(size);
    std::memcpy(buffer.data(), text().constData(), std::size_t(size));
    memo.Adopt(buffer);
    buffer = MemoStore::Buffer(size);
    std::memcpy(buffer.data(), text().constData(), std::size_t(size));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        buffer = memo.Adopt(std::move(buffer));
        state.SetIterationTime(secondsSince(start));
    }
}

// Bytes that are library form, checked and taken as they are.
void normalise(benchmark::State &state)
{
    const String &bytes = text();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(NormaliseToLibraryForm(bytes));
        state.SetIterationTime(secondsSince(start));
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("store_keystroke_middle_100mb", keystroke, 0.5)
        ->UseManualTime()
        ->Iterations(41)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store_keystroke_start_100mb", keystroke, 0.0)
        ->UseManualTime()
        ->Iterations(41)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store_keystroke_end_100mb", keystroke, 1.0)
        ->UseManualTime()
        ->Iterations(41)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store_far_mapping_100mb", farMapping)
        ->UseManualTime()
        ->Iterations(1001)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store_adopt_100mb", adopt)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store_normalise_library_form_100mb", normalise)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store_paragraph_of_joined_100mb", paragraphOfJoined)
        ->UseManualTime()
        ->Iterations(1001)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("store_clean_blanks_100mb", cleanUp, false)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("store_clean_line_breaks_100mb", cleanUp, true)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    return runBenchmarks(argc, argv);
}
