// Pattern search behind countSymbols and delSymbols: leftmost, non-overlapping
// occurrences, found from left to right, in linear time and without memory of
// its own for any pattern, in a NUL-terminated text read once.
#pragma once

#include <cstddef>
#include <string_view>

namespace qarvo {

// How patterns are looked for. All give identical results. Vector is the
// SSE2 scan, which every x86-64 processor has: for one- and two-byte patterns
// (the ones the program uses) one that finds the pattern and the NUL together
// (removal also packs bytes with SSSE3, where the processor has it, and is
// portable otherwise), for longer ones a filter on two of the pattern's bytes
// that hands over to the two-way search where it passes too often, run with
// AVX2 where the processor has it. Sse2 is the same scan held to SSE2 (and
// SSSE3), as a processor without AVX2 runs it, so that tests can compare the
// two. Portable is the plain one used elsewhere: memchr, and the two-way
// search for longer patterns.
enum class Scan
{
    Portable,
    Vector,
    Sse2
};

#if defined(__SSE2__)
inline constexpr Scan fastestScan = Scan::Vector;
#else
inline constexpr Scan fastestScan = Scan::Portable;
#endif

// The library's result text of one function and thread, reused from call to
// call so nothing grows with the number of calls. Its memory comes from the C
// allocator: the library needs the C runtime only.
class ResultBuffer
{
public:
    ResultBuffer() noexcept = default;
    ~ResultBuffer();
    ResultBuffer(const ResultBuffer &) = delete;
    ResultBuffer &operator=(const ResultBuffer &) = delete;
    // Takes other's memory, leaving other empty.
    ResultBuffer &operator=(ResultBuffer &&other) noexcept;

    char *data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    // Makes room for at least size bytes, keeping the first kept ones. False
    // when the memory cannot be had, the buffer then as it was.
    [[nodiscard]] bool reserve(std::size_t size, std::size_t kept) noexcept;
    // Called once a result of size bytes is in place: gives the memory back
    // when a huge earlier result left far more than this one needs, so one big
    // text does not pin its memory for the rest of the thread's life.
    void trim(std::size_t size) noexcept;
    // Whether at points into the buffer's memory.
    bool holds(const char *at) const noexcept;

private:
    char *data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Number of occurrences of pattern in text; 0 for an empty pattern.
std::size_t countOccurrences(const char *text, std::string_view pattern, Scan scan = fastestScan);

// Writes text with every occurrence of pattern left out, NUL-terminated, into
// out and returns it; the whole text for an empty pattern. text may be (part
// of) out's last result. Null when out cannot grow enough; out stays usable,
// and a text that was its last result stays as it was.
const char *removeOccurrences(const char *text, std::string_view pattern, ResultBuffer &out,
                              Scan scan = fastestScan);

} // namespace qarvo
