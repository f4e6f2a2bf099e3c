// The pattern search behind countSymbols and delSymbols. What makes it hard
// is the benchmark figures (bench/bench_library.cpp), each served by a fast
// path here:
// - count_blank_100mb, count_crlf_100mb (within 2 x one memchr scan):
//   countVector and countWholeBlocks, one pass of aligned SSE2 loads that
//   finds the pattern and the NUL together, hits summed in byte lanes, the
//   NUL checked four blocks at a time, the next page prefetched;
// - del_blank_100mb, del_crlf_100mb (within 3 x one memcpy): removeVector and
//   removeWholeBlocks, the same pass packing the kept bytes with one SSSE3
//   shuffle a half block, the next page prefetched;
// - count_3byte_100mb, count_4byte_100mb, count_10byte_100mb and the del_
//   figures of the same patterns (within 0.6 x a memmem loop), and the
//   count_..._over_blank_100mb ones (within 2 x the count of a blank):
//   forEachFiltered, a filter on two of the pattern's least common bytes, 64
//   positions a round, with AVX2 where the processor has it (Avx2Round) and
//   SSE2 otherwise (Sse2Round): a round reads its positions' far bytes as
//   one aligned line of 64 bytes, whose loads are also the check for the
//   NUL, and their near bytes, all known to be text by then; each position
//   it passes is verified with memcmp, the next page prefetched. Removal
//   copies the kept bytes as the scan passes them, a result of 16 MB and
//   more with non-temporal stores. Measured on 2026-12-19 (docs/benchmarks.md,
//   medians of three alternating runs, idle): count 0.30-0.43 -> 0.23-0.33,
//   over a blank 1.30-1.38 -> 0.99-1.02, del 0.48-0.61 -> 0.32-0.36; AVX2
//   against SSE2 and the non-temporal stores against plain ones each gain
//   there too, AVX-512 did not earn its place;
// - count_periodic_a_100mb, count_periodic_ab_100mb (within 1.5 x memmem):
//   the two-way search, linear for every pattern, taking over from the
//   filter once failed comparisons outgrow the scan;
// - count_1mb_pattern_2mb (within 3 x a three-byte pattern): the filter's
//   bytes chosen among the pattern's first and last 256, so that its length
//   costs nothing until a comparison (1.6: its call reads 3 MB, the
//   pattern's strlen among them, where the three-byte one reads 2, all at
//   the cache's speed).
// The portable scan (countPortable, removePortable) gives the same results
// and is what tst_search compares the vector scans, AVX2 and SSE2, with.
#include "Search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#    include <immintrin.h> // SSSE3 and AVX2 used only where the processor has them
#endif

namespace qarvo {

ResultBuffer::~ResultBuffer()
{
    std::free(data_);
}

ResultBuffer &ResultBuffer::operator=(ResultBuffer &&other) noexcept
{
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

bool ResultBuffer::reserve(std::size_t size, std::size_t kept) noexcept
{
    if (size <= capacity_) {
        return true;
    }
    auto *grown = static_cast<char *>(std::malloc(size));
    if (grown == nullptr) {
        return false;
    }
    if (kept > 0) {
        std::memcpy(grown, data_, kept);
    }
    std::free(data_);
    data_ = grown;
    capacity_ = size;
    return true;
}

void ResultBuffer::trim(std::size_t size) noexcept
{
    constexpr std::size_t keepAlways = std::size_t{1} << 20;
    if (capacity_ <= keepAlways || capacity_ / 4 <= size) {
        return;
    }
    auto *smaller = static_cast<char *>(std::malloc(size));
    if (smaller != nullptr) {
        std::memcpy(smaller, data_, size);
        std::free(data_);
        data_ = smaller;
        capacity_ = size;
    }
}

bool ResultBuffer::holds(const char *at) const noexcept
{
    // Compared as addresses: the text may belong to any object.
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    return data_ != nullptr && address >= begin && address - begin < capacity_;
}

namespace {

// The critical factorisation of a pattern for the two-way search: the pattern
// splits at position into a left and a right part, and period is the period
// the search shifts by; memory says whether the pattern is periodic, so that
// after a shift by its period the bytes already matched at its front need no
// second look. Needs no memory beyond these few numbers.
struct Factorisation
{
    std::size_t position;
    std::size_t period;
    bool memory;
};

// The start and period of the maximal suffix of pattern under the byte order
// (reversed: the opposite order), found in one pass.
void maximalSuffix(std::string_view pattern, bool reversed, std::size_t &start, std::size_t &period)
{
    const auto *x = reinterpret_cast<const unsigned char *>(pattern.data());
    const std::size_t m = pattern.size();
    // The suffix begins at best + 1; SIZE_MAX + 1 wraps to the whole pattern.
    std::size_t best = SIZE_MAX;
    std::size_t candidate = 0; // the suffix being compared begins at candidate + 1
    std::size_t offset = 1;
    period = 1;
    while (candidate + offset < m) {
        const unsigned a = x[candidate + offset];
        const unsigned b = x[best + offset];
        const bool smaller = reversed ? a > b : a < b;
        if (smaller) {
            candidate += offset;
            offset = 1;
            period = candidate - best;
        } else if (a == b) {
            if (offset == period) {
                candidate += period;
                offset = 1;
            } else {
                ++offset;
            }
        } else {
            best = candidate;
            candidate = best + 1;
            offset = 1;
            period = 1;
        }
    }
    start = best + 1;
}

Factorisation factorise(std::string_view pattern)
{
    std::size_t forward = 0;
    std::size_t forwardPeriod = 0;
    std::size_t backward = 0;
    std::size_t backwardPeriod = 0;
    maximalSuffix(pattern, false, forward, forwardPeriod);
    maximalSuffix(pattern, true, backward, backwardPeriod);
    // The later of the two maximal suffixes gives a critical position.
    Factorisation f{forward, forwardPeriod, true};
    if (backward > forward) {
        f = {backward, backwardPeriod, true};
    }
    // The period of the right part is the whole pattern's when the left part
    // repeats at that distance; otherwise any shift up to the longer part's
    // size skips no occurrence.
    // (Compared with memcmp: string_view's checked members would need the C++
    // runtime for their exception.)
    if (f.period + f.position > pattern.size() ||
        std::memcmp(pattern.data(), pattern.data() + f.period, f.position) != 0) {
        f.period = std::max(f.position, pattern.size() - f.position) + 1;
        f.memory = false;
    }
    return f;
}

// The two-way search (Crochemore and Perrin): linear in the text, constant
// space. Calls onMatch(position) for each occurrence, leftmost first, never
// letting two overlap: after a match it starts afresh past its end. Never
// inlined: taken into the AVX2 filter's code, its loop ran half as fast
// (count_periodic_ab_100mb 0.64 against 0.32).
template <typename OnMatch>
__attribute__((noinline)) void forEachLongOccurrence(std::string_view text,
                                                     std::string_view pattern, OnMatch onMatch)
{
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    const Factorisation f = factorise(pattern);
    const char *y = text.data();
    const char *x = pattern.data();
    // With memory: the first known bytes of the pattern are known to match
    // at position j already.
    std::size_t known = 0;
    for (std::size_t j = 0; j <= n - m;) {
        // The right part, from the left.
        std::size_t i = std::max(f.position, known);
        while (i < m && x[i] == y[j + i]) {
            ++i;
        }
        if (i < m) {
            j += i - f.position + 1;
            known = 0;
            continue;
        }
        // The left part, from the right, down to the known bytes.
        i = f.position;
        while (i > known && x[i - 1] == y[j + i - 1]) {
            --i;
        }
        if (i <= known) {
            onMatch(j);
            j += m;
            known = 0;
        } else {
            j += f.period;
            known = f.memory ? m - f.period : 0;
        }
    }
}

// The portable scan. Calls onMatch(position) for each occurrence, leftmost
// first, never letting two overlap. One- and two-byte patterns go through
// memchr, longer ones through the two-way search; neither allocates.
template <typename OnMatch>
void forEachOccurrence(std::string_view text, std::string_view pattern, OnMatch onMatch)
{
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    if (m == 0 || m > n) {
        return;
    }
    if (m > 2) {
        forEachLongOccurrence(text, pattern, onMatch);
        return;
    }
    const char *base = text.data();
    const char first = pattern[0];
    std::size_t i = 0;
    while (i + m <= n) {
        const void *hit = std::memchr(base + i, first, n - i - (m - 1));
        if (hit == nullptr) {
            return;
        }
        i = static_cast<std::size_t>(static_cast<const char *>(hit) - base);
        if (m == 1 || base[i + 1] == pattern[1]) {
            onMatch(i);
            i += m;
        } else {
            ++i;
        }
    }
}

std::size_t countPortable(const char *text, std::string_view pattern)
{
    std::size_t count = 0;
    forEachOccurrence(std::string_view(text), pattern, [&count](std::size_t) { ++count; });
    return count;
}

const char *removePortable(const char *text, std::string_view pattern, ResultBuffer &buffer)
{
    const std::string_view whole(text);
    if (!buffer.reserve(whole.size() + 1, 0)) {
        return nullptr;
    }
    char *out = buffer.data();
    std::size_t kept = 0;
    forEachOccurrence(whole, pattern, [&](std::size_t at) {
        std::memcpy(out, text + kept, at - kept);
        out += at - kept;
        kept = at + pattern.size();
    });
    std::memcpy(out, text + kept, whole.size() - kept);
    out += whole.size() - kept;
    *out = '\0';
    const auto size = static_cast<std::size_t>(out - buffer.data()) + 1;
    buffer.trim(size);
    return buffer.data();
}

#if defined(__SSE2__)

// The vector scan walks the text in aligned blocks of 16 bytes and finds its
// NUL in the same pass as the pattern, so the text is read once. Each block
// becomes bit masks, bit i standing for byte i.

constexpr std::size_t blockSize = 16;
constexpr unsigned wholeBlock = 0xFFFFU;

// ThreadSanitizer checks a function that is inlined into a checked one as
// part of it, so there the one exempt load stays a call of its own.
#    if defined(__SANITIZE_THREAD__)
#        define QARVO_EXEMPT_LOAD __attribute__((no_sanitize("address", "thread"), noinline))
#    elif defined(__has_feature)
#        if __has_feature(thread_sanitizer)
#            define QARVO_EXEMPT_LOAD __attribute__((no_sanitize("address", "thread"), noinline))
#        endif
#    endif
#    if !defined(QARVO_EXEMPT_LOAD)
#        define QARVO_EXEMPT_LOAD __attribute__((no_sanitize("address", "thread")))
#    endif

// Loads the aligned block of 16 bytes at block. An aligned load never crosses
// a page boundary, so when any byte of the block belongs to the text the
// whole block is readable; the bytes before the text's start or past its NUL
// that come with it belong to other objects and are masked off by every
// caller. AddressSanitizer and ThreadSanitizer would still report them (as
// out of bounds, freed, or written by another thread), so their checks are
// off for this one load only.
QARVO_EXEMPT_LOAD inline __m128i loadBlock(const char *block)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(block));
}

// Loads 16 bytes at any address; all of them must lie in the text.
inline __m128i loadBytes(const char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline unsigned maskOf(__m128i bytes, __m128i value)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, value)));
}

// The start of the aligned block that holds at.
const char *blockOf(const char *at)
{
    return at - reinterpret_cast<std::uintptr_t>(at) % blockSize;
}

// A one- or two-byte pattern, spread over all 16 lanes.
struct VectorPattern
{
    explicit VectorPattern(std::string_view pattern)
        : size(pattern.size()), secondByte(pattern.back()), first(_mm_set1_epi8(pattern.front())),
          second(_mm_set1_epi8(pattern.back())),
          selfOverlapping(size == 2 && pattern[0] == pattern[1])
    {}

    std::size_t size;
    char secondByte;
    __m128i first;
    __m128i second;
    // "aa" can overlap itself in "aaa"; " " and "\r\n" cannot.
    bool selfOverlapping;
};

// One aligned block as the scan sees it.
struct Block
{
    Block(const char *at, const char *text) : start(at), bytes(loadBlock(at))
    {
        const unsigned fromText =
            at < text ? (wholeBlock << static_cast<unsigned>(text - at)) & wholeBlock : wholeBlock;
        const unsigned nul = maskOf(bytes, _mm_setzero_si128()) & fromText;
        last = nul != 0;
        // The bits below the lowest NUL bit.
        inText = last ? fromText & ((nul & (0U - nul)) - 1) : fromText;
    }

    const char *start;
    __m128i bytes;
    unsigned inText; // the bytes that belong to the text
    bool last;       // the block holds the text's NUL
};

// Where an occurrence begins in the block, overlaps not yet resolved.
unsigned startsIn(const Block &block, const VectorPattern &pattern)
{
    unsigned starts = maskOf(block.bytes, pattern.first) & block.inText;
    if (pattern.size == 2) {
        unsigned seconds = maskOf(block.bytes, pattern.second) >> 1;
        // Without the NUL in this block, the next byte still belongs to the
        // text. With it, a start's second byte lies in this block at most at
        // the NUL, which never matches.
        if (!block.last) {
            seconds |= static_cast<unsigned>(block.start[blockSize] == pattern.secondByte)
                       << (blockSize - 1);
        }
        starts &= seconds;
    }
    return starts;
}

// The leftmost-first choice among the starts; inside holds the block's bytes
// already taken by an occurrence that began in the block before.
unsigned chooseStarts(unsigned starts, unsigned inside, const VectorPattern &pattern)
{
    starts &= ~inside;
    if (!pattern.selfOverlapping) {
        return starts;
    }
    unsigned chosen = 0;
    while (starts != 0) {
        const unsigned lowest = starts & (0U - starts);
        chosen |= lowest;
        starts &= ~(lowest | lowest << 1U);
    }
    return chosen;
}

// Counts, for a pattern that cannot overlap itself, the occurrences that
// begin in the blocks from block on up to the one holding the NUL, which is
// returned uncounted. Each of the 16 byte lanes counts its own hits, and the
// lanes are summed before any of them can overflow.
const char *countWholeBlocks(const char *block, const VectorPattern &pattern, std::size_t &count)
{
    // Four blocks are checked for the NUL at once when they fill one aligned
    // line of 64 bytes, which lies in one page whatever bytes it holds. Without
    // this path the count figures rise by 25-35 % (measured again 2026-12-18,
    // medians of six alternating runs: count_blank_100mb 1.17 with it, 1.46
    // without; count_crlf_100mb 1.15 and 1.45).
    constexpr std::uintptr_t lineSize = 4 * blockSize;
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
    unsigned rounds = 0;
    auto addLanes = [&] {
        alignas(16) std::uint64_t sums[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), _mm_sad_epu8(lanes, zero));
        count += sums[0] + sums[1];
        lanes = zero;
        rounds = 0;
    };
    // The block at holds no NUL: the 16 bytes from at + 1 are in the text.
    auto addHits = [&](const char *at, __m128i bytes) {
        __m128i hits = _mm_cmpeq_epi8(bytes, pattern.first);
        if (pattern.size == 2) {
            hits = _mm_and_si128(hits, _mm_cmpeq_epi8(loadBytes(at + 1), pattern.second));
        }
        lanes = _mm_sub_epi8(lanes, hits);
    };
    for (;;) {
        if (reinterpret_cast<std::uintptr_t>(block) % lineSize == 0) {
            const __m128i b0 = loadBlock(block);
            const __m128i b1 = loadBlock(block + blockSize);
            const __m128i b2 = loadBlock(block + 2 * blockSize);
            const __m128i b3 = loadBlock(block + 3 * blockSize);
            const __m128i least = _mm_min_epu8(_mm_min_epu8(b0, b1), _mm_min_epu8(b2, b3));
            if (maskOf(least, zero) == 0) {
                // The hardware prefetcher stops at page boundaries; asking
                // for the page ahead keeps the memory busy.
                _mm_prefetch(block + 4096, _MM_HINT_T0);
                addHits(block, b0);
                addHits(block + blockSize, b1);
                addHits(block + 2 * blockSize, b2);
                addHits(block + 3 * blockSize, b3);
                rounds += 4;
                block += lineSize;
                if (rounds >= 252) {
                    addLanes();
                }
                continue;
            }
        }
        const __m128i bytes = loadBlock(block);
        if (maskOf(bytes, zero) != 0) {
            break;
        }
        addHits(block, bytes);
        block += blockSize;
        if (++rounds >= 252) {
            addLanes();
        }
    }
    addLanes();
    return block;
}

std::size_t countVector(const char *text, const VectorPattern &pattern)
{
    std::size_t count = 0;
    unsigned inside = 0;
    for (const char *at = blockOf(text);;) {
        const Block block(at, text);
        const unsigned chosen = chooseStarts(startsIn(block, pattern), inside, pattern);
        count += static_cast<std::size_t>(std::popcount(chosen));
        if (block.last) {
            return count;
        }
        at += blockSize;
        if (pattern.selfOverlapping) {
            inside = chosen >> (blockSize - 1);
        } else {
            at = countWholeBlocks(at, pattern, count);
        }
    }
}

// Packing the kept bytes of a block together needs a byte shuffle, which
// SSE2 lacks and SSSE3 brings; nearly every x86-64 processor has it, and the
// few without it take the portable path.
bool canPack()
{
    // Read each time (a load of what libgcc found at start-up): a function's
    // static would take the C++ runtime's guard.
    return __builtin_cpu_supports("ssse3") != 0;
}

// For each mask of kept bytes in a half block: the shuffle that moves those
// bytes to the front, in their order, and how many there are.
struct PackTable
{
    std::uint64_t order[256];
    std::uint8_t kept[256];
};

constexpr PackTable makePackTable()
{
    PackTable table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t order = 0;
        unsigned kept = 0;
        for (unsigned byte = 0; byte < 8; ++byte) {
            if ((mask >> byte & 1U) != 0) {
                order |= std::uint64_t{byte} << (8 * kept++);
            }
        }
        table.order[mask] = order;
        table.kept[mask] = static_cast<std::uint8_t>(kept);
    }
    return table;
}

constexpr PackTable packTable = makePackTable();

// Writes the kept bytes of a block at out, each half with one shuffle and one
// store of 8 bytes, and returns the new end. Writes up to 16 bytes from out.
__attribute__((target("ssse3"))) char *appendKept(__m128i bytes, unsigned kept, char *out)
{
    constexpr std::uint64_t secondHalf = 0x0808080808080808U;
    const unsigned low = kept & 0xFFU;
    const unsigned high = kept >> 8U;
    const std::uint64_t highOrder = packTable.order[high] + secondHalf;
    const __m128i order = _mm_set_epi64x(static_cast<long long>(highOrder),
                                         static_cast<long long>(packTable.order[low]));
    const __m128i packed = _mm_shuffle_epi8(bytes, order);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), packed);
    out += packTable.kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_unpackhi_epi64(packed, packed));
    return out + packTable.kept[high];
}

// The bulk of a removal, for a pattern that cannot overlap itself: the
// blocks from at on, while they hold no NUL and out stays within limit.
// Returns the first block not done; inside as for chooseStarts.
__attribute__((target("ssse3"))) const char *removeWholeBlocks(const char *at,
                                                               const VectorPattern &pattern,
                                                               unsigned &inside, char *&out,
                                                               const char *limit)
{
    // Locals, because the stores through out could alias anything the
    // compiler would otherwise have to load again for every block.
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = pattern.first;
    const __m128i second = pattern.second;
    const bool twoBytes = pattern.size == 2;
    unsigned carried = inside;
    char *end = out;
    for (; end <= limit; at += blockSize) {
        const __m128i bytes = loadBlock(at);
        if (maskOf(bytes, zero) != 0) {
            break;
        }
        // The hardware prefetcher stops at page boundaries; asking for the
        // page ahead keeps the memory busy. Measured 2026-12-18, medians of
        // nine alternating runs with and without it: del_blank_100mb 1.09
        // against 1.12, del_crlf_100mb 1.25 against 1.33.
        _mm_prefetch(at + 4096, _MM_HINT_T0);
        __m128i hits = _mm_cmpeq_epi8(bytes, first);
        if (twoBytes) {
            // No NUL in this block: the 16 bytes from at + 1 are in the text.
            hits = _mm_and_si128(hits, _mm_cmpeq_epi8(loadBytes(at + 1), second));
        }
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(hits));
        unsigned taken = starts | carried;
        if (twoBytes) {
            taken |= starts << 1U;
            carried = starts >> (blockSize - 1);
        }
        end = appendKept(bytes, ~taken & wholeBlock, end);
    }
    inside = carried;
    out = end;
    return at;
}

__attribute__((target("ssse3"))) const char *
removeVector(const char *text, const VectorPattern &pattern, ResultBuffer &buffer)
{
    // Room a block may need: its 16 bytes, and the closing NUL.
    constexpr std::size_t blockRoom = blockSize + 1;
    std::size_t written = 0;
    unsigned inside = 0;
    for (const char *at = blockOf(text);;) {
        if (buffer.capacity() - written < blockRoom) {
            // The rest cannot yield more than it holds: this grows once at most.
            const std::size_t rest = std::strlen(std::max(at, text));
            if (!buffer.reserve(written + rest + blockRoom, written)) {
                return nullptr;
            }
        }
        // The first and the last block, and every block of a pattern that
        // can overlap itself, one at a time with all the checks.
        const Block block(at, text);
        const unsigned chosen = chooseStarts(startsIn(block, pattern), inside, pattern);
        unsigned taken = chosen | inside;
        if (pattern.size == 2) {
            taken |= chosen << 1U;
        }
        inside = taken >> blockSize;
        char *out = appendKept(block.bytes, block.inText & ~taken, buffer.data() + written);
        if (block.last) {
            *out = '\0';
            written = static_cast<std::size_t>(out - buffer.data());
            break;
        }
        at += blockSize;
        if (!pattern.selfOverlapping) {
            const char *limit = buffer.data() + buffer.capacity() - blockRoom;
            at = removeWholeBlocks(at, pattern, inside, out, limit);
        }
        written = static_cast<std::size_t>(out - buffer.data());
    }
    buffer.trim(written + 1);
    return buffer.data();
}

// Patterns of three bytes and more: a filter on two of the pattern's bytes,
// compared at every position 32 at a time, each position it passes verified
// with memcmp. The filter's loads are unaligned; they read only bytes already
// known to be text, which a front of aligned lines, running ahead of them,
// checks for the NUL.

// A guess at how common each byte is in the texts the library is given,
// Russian and English in UTF-8 with CR LF line breaks: higher is more common.
// The filter takes the pattern's least common bytes, so that it passes few
// positions where no occurrence begins.
constexpr std::uint8_t commonness(unsigned byte)
{
    constexpr std::string_view letters = "etaoinshrdlcumwfgypbvkjxqz";
    if (byte == ' ') {
        return 255;
    }
    if (byte == 0xD0 || byte == 0xD1) {
        return 250; // the first byte of every Cyrillic letter
    }
    if (byte >= 'a' && byte <= 'z') {
        return static_cast<std::uint8_t>(230 - 4 * letters.find(static_cast<char>(byte)));
    }
    if (byte >= 0x80 && byte <= 0xBF) {
        return 190; // the second byte of a Cyrillic letter, among others
    }
    if (byte == '\r' || byte == '\n') {
        return 180;
    }
    if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.' ||
        byte == ',') {
        return 120;
    }
    return byte < ' ' ? 0 : 60;
}

// The two positions of the pattern the filter compares, near < far: the
// least common byte among its first and last 256, and the least common other
// one at most 255 bytes from it, so that both loads of a round come from the
// same few cache lines. Choosing costs the same for a pattern of any length.
struct FilterBytes
{
    std::size_t near;
    std::size_t far;
};

FilterBytes chooseFilterBytes(std::string_view pattern)
{
    const auto rank = [&pattern](std::size_t i) {
        return commonness(static_cast<unsigned char>(pattern[i]));
    };
    constexpr std::size_t spread = 255;
    const std::size_t m = pattern.size();
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < m; ++i) {
        if (i == spread + 1 && m > 2 * (spread + 1)) {
            i = m - spread - 1; // the middle of a long pattern is left out
        }
        if (rank(i) < rank(rarest)) {
            rarest = i;
        }
    }
    const std::size_t from = rarest > spread ? rarest - spread : 0;
    const std::size_t to = std::min(m, rarest + spread + 1);
    // Of equally common ones the farthest, as bytes far apart depend less
    // on each other.
    std::size_t other = rarest == from ? from + 1 : from;
    const auto distance = [rarest](std::size_t i) { return i > rarest ? i - rarest : rarest - i; };
    for (std::size_t i = from; i < to; ++i) {
        if (i != rarest &&
            (rank(i) < rank(other) || (rank(i) == rank(other) && distance(i) > distance(other)))) {
            other = i;
        }
    }
    return {std::min(rarest, other), std::max(rarest, other)};
}

// The part of the text known to be text: every byte below known is, and
// ended says known is the NUL itself. It grows by aligned lines of 64 bytes,
// which never cross a page, so it never reads a page the text does not touch.
struct KnownText
{
    explicit KnownText(const char *text)
    {
        const char *line = text - reinterpret_cast<std::uintptr_t>(text) % lineSize;
        const std::uint64_t nul = NulsIn(line) >> static_cast<unsigned>(text - line);
        known = nul != 0 ? text + std::countr_zero(nul) : line + lineSize;
        ended = nul != 0;
    }

    // Whether the text reaches at least to target.
    bool reaches(const char *target)
    {
        while (known < target) {
            if (ended) {
                return false;
            }
            // The hardware prefetcher stops at page boundaries; asking for
            // the page ahead keeps the memory busy. Without it the
            // ..._over_blank_100mb figures rise from 1.2-1.6 to 2.4-2.7
            // (measured 2026-12-18).
            _mm_prefetch(known + 4096, _MM_HINT_T0);
            const std::uint64_t nul = NulsIn(known);
            if (nul != 0) {
                known += std::countr_zero(nul);
                ended = true;
            } else {
                known += lineSize;
            }
        }
        return true;
    }

    // The text's NUL; the bytes from known on are read once more.
    const char *end() const { return ended ? known : known + std::strlen(known); }

    static constexpr std::uintptr_t lineSize = 4 * blockSize;
    const char *known;
    bool ended;

private:
    // Bit i for a NUL at line + i; line aligned to 64 bytes.
    static std::uint64_t NulsIn(const char *line)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i b0 = loadBlock(line);
        const __m128i b1 = loadBlock(line + blockSize);
        const __m128i b2 = loadBlock(line + 2 * blockSize);
        const __m128i b3 = loadBlock(line + 3 * blockSize);
        const __m128i least = _mm_min_epu8(_mm_min_epu8(b0, b1), _mm_min_epu8(b2, b3));
        if (maskOf(least, zero) == 0) {
            return 0;
        }
        return std::uint64_t{maskOf(b0, zero)} | std::uint64_t{maskOf(b1, zero)} << 16U |
               std::uint64_t{maskOf(b2, zero)} << 32U | std::uint64_t{maskOf(b3, zero)} << 48U;
    }
};

// Whether pattern occurs at at, all of whose bytes are text. A failed
// comparison adds to charged the bytes it compared: all of a short pattern,
// or of a long one its first 64 and then pieces that double, so charged grows
// with the work done at most twice over.
bool occursAt(const char *at, std::string_view pattern, std::size_t &charged)
{
    constexpr std::size_t head = 64;
    std::size_t done = std::min(pattern.size(), head);
    if (std::memcmp(at, pattern.data(), done) != 0) {
        charged += done;
        return false;
    }
    for (std::size_t piece = head; done < pattern.size(); piece *= 2) {
        const std::size_t size = std::min(piece, pattern.size() - done);
        if (std::memcmp(at + done, pattern.data() + done, size) != 0) {
            charged += done + size;
            return false;
        }
        done += size;
    }
    return true;
}

// One round of the filter: the 64 positions whose far bytes fill the aligned
// line at line, their near bytes the 64 from nears on (all before line + 64).
// passes gives false when the line holds a NUL; otherwise hits gets bit i
// for each position i the filter passes. The line's own loads check it for
// the NUL, so the scan reads the text once, and the near bytes are read only
// once the line is known to be text, as all the bytes before it are.
struct Sse2Round
{
    Sse2Round(char nearByte, char farByte)
        : nearBytes(_mm_set1_epi8(nearByte)), farBytes(_mm_set1_epi8(farByte))
    {}

    bool passes(const char *line, const char *nears, std::uint64_t &hits) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i f0 = loadBlock(line);
        const __m128i f1 = loadBlock(line + blockSize);
        const __m128i f2 = loadBlock(line + 2 * blockSize);
        const __m128i f3 = loadBlock(line + 3 * blockSize);
        const __m128i least = _mm_min_epu8(_mm_min_epu8(f0, f1), _mm_min_epu8(f2, f3));
        if (maskOf(least, zero) != 0) {
            return false;
        }
        const auto quarter = [&](__m128i far, std::size_t offset) {
            const __m128i near = loadBytes(nears + offset);
            return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                       _mm_cmpeq_epi8(near, nearBytes), _mm_cmpeq_epi8(far, farBytes))))}
                   << offset;
        };
        hits = quarter(f0, 0) | quarter(f1, blockSize) | quarter(f2, 2 * blockSize) |
               quarter(f3, 3 * blockSize);
        return true;
    }

    __m128i nearBytes;
    __m128i farBytes;
};

// Loads the aligned 32 bytes at at, exempt from the sanitizers' checks as
// loadBlock is, for the same reason.
QARVO_EXEMPT_LOAD __attribute__((target("avx2"))) inline __m256i loadHalfLine(const char *at)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(at));
}

// The same round with AVX2, a line in two loads.
struct Avx2Round
{
    __attribute__((target("avx2"))) Avx2Round(char nearByte, char farByte)
        : nearBytes(_mm256_set1_epi8(nearByte)), farBytes(_mm256_set1_epi8(farByte))
    {}

    __attribute__((target("avx2"))) bool passes(const char *line, const char *nears,
                                                std::uint64_t &hits) const
    {
        const __m256i f0 = loadHalfLine(line);
        const __m256i f1 = loadHalfLine(line + 2 * blockSize);
        const __m256i least = _mm256_min_epu8(f0, f1);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0) {
            return false;
        }
        hits = halfHits(f0, nears) | halfHits(f1, nears + 2 * blockSize) << 2 * blockSize;
        return true;
    }

    // (A member function, as a lambda would not take the target.)
    __attribute__((target("avx2"))) std::uint64_t halfHits(__m256i far, const char *nears) const
    {
        const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(nears));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
            _mm256_cmpeq_epi8(near, nearBytes), _mm256_cmpeq_epi8(far, farBytes))));
    }

    __m256i nearBytes;
    __m256i farBytes;
};

// Calls onMatch(position) for each occurrence, leftmost first, never letting
// two overlap, and onPassed(position) now and then for a position every
// occurrence still to come begins at or after. Returns the text's NUL.
//
// Rounds follow the aligned lines of the far byte, so the first positions,
// whose round would begin before the text, and the last ones, in the line
// that holds the NUL, are checked one at a time.
//
// Where the filter passes too many positions at which the pattern then fails
// late (a periodic text and pattern), the failed comparisons could cost up to
// the pattern's length a position: once they have compared twice as many
// bytes as the scan has passed, the rest goes to the two-way search, so the
// whole stays linear in the text.
template <typename Round, typename OnMatch, typename OnPassed>
const char *forEachFiltered(const char *text, std::string_view pattern, OnMatch onMatch,
                            OnPassed onPassed)
{
    constexpr std::uintptr_t line = 4 * blockSize;
    constexpr std::size_t slack = 4096;
    constexpr std::size_t passedEvery = std::size_t{1} << 14;
    const std::size_t m = pattern.size();
    const FilterBytes filter = chooseFilterBytes(pattern);
    const char nearByte = pattern[filter.near];
    const char farByte = pattern[filter.far];
    const Round round(nearByte, farByte);
    KnownText known(text);
    std::size_t charged = 0;
    const char *passed = text + passedEvery;
    const auto rest = [&](const char *from) {
        const char *end = known.end();
        if (static_cast<std::size_t>(end - from) >= m) {
            forEachLongOccurrence(std::string_view(from, static_cast<std::size_t>(end - from)),
                                  pattern, [&](std::size_t at) { onMatch(at + (from - text)); });
        }
        return end;
    };
    const auto tooCostly = [&](const char *at) {
        return charged > 2 * static_cast<std::size_t>(at - text) + slack;
    };
    const char *p = text;
    const char *firstFar = text + filter.far;
    const char *firstRound =
        firstFar + (line - reinterpret_cast<std::uintptr_t>(firstFar) % line) % line - filter.far;
    while (p < firstRound) {
        if (tooCostly(p)) {
            return rest(p);
        }
        if (!known.reaches(p + filter.far + 1)) {
            return known.end(); // too few bytes left for an occurrence
        }
        if (p[filter.near] == nearByte && p[filter.far] == farByte) {
            if (!known.reaches(p + m)) {
                return known.end();
            }
            if (occursAt(p, pattern, charged)) {
                onMatch(static_cast<std::size_t>(p - text));
                p += m;
                continue;
            }
        }
        ++p;
    }
    for (;;) {
        const char *lineAt =
            p + filter.far - reinterpret_cast<std::uintptr_t>(p + filter.far) % line;
        if (known.known < lineAt && !known.reaches(lineAt)) {
            break;
        }
        // Rounds without a hit in a tight loop, up to the round that
        // passes passed.
        const char *lastLine = passed + filter.far;
        const std::size_t spread = filter.far - filter.near;
        std::uint64_t hits = 0;
        bool clean = round.passes(lineAt, lineAt - spread, hits);
        hits &= ~std::uint64_t{0} << static_cast<unsigned>(p + filter.far - lineAt);
        while (clean && hits == 0 && lineAt < lastLine) {
            // The hardware prefetcher stops at page boundaries; asking for
            // the page ahead keeps the memory busy. Without it the
            // ..._over_blank_100mb figures rise from 0.99-1.03 to 1.33-1.38
            // (measured 2026-12-19).
            _mm_prefetch(lineAt + 4096, _MM_HINT_T0);
            lineAt += line;
            clean = round.passes(lineAt, lineAt - spread, hits);
        }
        // Every line before lineAt holds no NUL, and no position before its
        // round passed the filter.
        known.known = std::max(known.known, lineAt);
        p = std::max(p, lineAt - filter.far);
        if (!clean) {
            known.reaches(lineAt + line); // finds the NUL in the line
            break;
        }
        known.known = std::max(known.known, lineAt + line);
        const char *base = lineAt - filter.far;
        const char *next = base + line;
        while (hits != 0) {
            const char *at = base + std::countr_zero(hits);
            hits &= hits - 1;
            if (!known.reaches(at + m)) {
                return known.end(); // too few bytes left for an occurrence
            }
            if (occursAt(at, pattern, charged)) {
                onMatch(static_cast<std::size_t>(at - text));
                next = at + m;
                break;
            }
        }
        p = next;
        if (tooCostly(p)) {
            return rest(p);
        }
        if (p >= passed) {
            onPassed(static_cast<std::size_t>(p - text));
            passed = p + passedEvery;
        }
    }
    // The known text ends at the NUL here.
    const char *end = known.known;
    for (const char *at = p; static_cast<std::size_t>(end - at) >= m;) {
        if (tooCostly(at)) {
            return rest(at);
        }
        if (at[filter.near] == nearByte && at[filter.far] == farByte &&
            occursAt(at, pattern, charged)) {
            onMatch(static_cast<std::size_t>(at - text));
            at += m;
        } else {
            ++at;
        }
    }
    return end;
}

template <typename Round> std::size_t countFiltered(const char *text, std::string_view pattern)
{
    std::size_t count = 0;
    forEachFiltered<Round>(
        text, pattern, [&count](std::size_t) { ++count; }, [](std::size_t) {});
    return count;
}

// Results from this size on are written past the cache (non-temporal
// stores): far larger than the cache a thread has, they would not stay in it,
// and the lines they fill are then not read from memory first.
constexpr std::size_t bypassFrom = std::size_t{16} << 20;

// Copies size bytes from from to out, with non-temporal stores when bypass
// says so.
void copyKept(char *out, const char *from, std::size_t size, bool bypass)
{
    constexpr std::uintptr_t line = 4 * blockSize;
    if (!bypass || size < 2 * line) {
        std::memcpy(out, from, size);
        return;
    }
    const std::size_t head = (line - reinterpret_cast<std::uintptr_t>(out) % line) % line;
    std::memcpy(out, from, head);
    out += head;
    from += head;
    size -= head;
    for (; size >= line; size -= line, out += line, from += line) {
        for (std::size_t i = 0; i < line; i += blockSize) {
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + i), loadBytes(from + i));
        }
    }
    std::memcpy(out, from, size);
}

template <typename Round>
const char *removeFiltered(const char *text, std::string_view pattern, ResultBuffer &buffer)
{
    std::size_t written = 0;
    const char *kept = text; // the first byte neither written nor left out
    // Out of memory: the scan runs to its end, writing nothing more.
    bool failed = false;
    // Writes the bytes from kept to to, known to be kept. Copied as the scan
    // passes them, while they are still in the cache.
    const auto keep = [&](const char *to) {
        const auto size = static_cast<std::size_t>(to - kept);
        // The rest cannot yield more than it holds: this grows once at most.
        if (!failed && buffer.capacity() - written < size + 1 &&
            !buffer.reserve(written + std::strlen(kept) + 1, written)) {
            failed = true;
        }
        if (!failed) {
            copyKept(buffer.data() + written, kept, size, buffer.capacity() >= bypassFrom);
            written += size;
        }
        kept = to;
    };
    const char *end = forEachFiltered<Round>(
        text, pattern,
        [&](std::size_t at) {
            keep(text + at);
            kept += pattern.size();
        },
        [&](std::size_t at) { keep(text + at); });
    keep(end);
    // The non-temporal stores are seen before anything written later.
    _mm_sfence();
    if (failed) {
        return nullptr;
    }
    buffer.data()[written] = '\0';
    buffer.trim(written + 1);
    return buffer.data();
}

// The processor's AVX2, which the operating system must also support (libgcc
// checks both).
bool hasAvx2()
{
    return __builtin_cpu_supports("avx2") != 0;
}

// The filter with AVX2, everything it calls compiled for AVX2 with it.
__attribute__((target("avx2"), flatten)) std::size_t countFilteredAvx2(const char *text,
                                                                       std::string_view pattern)
{
    return countFiltered<Avx2Round>(text, pattern);
}

__attribute__((target("avx2"), flatten)) const char *
removeFilteredAvx2(const char *text, std::string_view pattern, ResultBuffer &buffer)
{
    return removeFiltered<Avx2Round>(text, pattern, buffer);
}

#endif

} // namespace

std::size_t countOccurrences(const char *text, std::string_view pattern, Scan scan)
{
#if defined(__SSE2__)
    const bool vector = scan == Scan::Vector || scan == Scan::Sse2;
    if (vector && (pattern.size() == 1 || pattern.size() == 2)) {
        return countVector(text, VectorPattern(pattern));
    }
    if (vector && pattern.size() > 2) {
        return scan == Scan::Vector && hasAvx2() ? countFilteredAvx2(text, pattern)
                                                 : countFiltered<Sse2Round>(text, pattern);
    }
#endif
    (void)scan;
    return countPortable(text, pattern);
}

namespace {

const char *removeInto(const char *text, std::string_view pattern, ResultBuffer &out, Scan scan)
{
#if defined(__SSE2__)
    const bool vector = scan == Scan::Vector || scan == Scan::Sse2;
    if (vector && (pattern.size() == 1 || pattern.size() == 2) && canPack()) {
        return removeVector(text, VectorPattern(pattern), out);
    }
    if (vector && pattern.size() > 2) {
        return scan == Scan::Vector && hasAvx2() ? removeFilteredAvx2(text, pattern, out)
                                                 : removeFiltered<Sse2Round>(text, pattern, out);
    }
#endif
    (void)scan;
    return removePortable(text, pattern, out);
}

} // namespace

const char *removeOccurrences(const char *text, std::string_view pattern, ResultBuffer &out,
                              Scan scan)
{
    if (out.holds(text)) {
        // The text is the last result, or part of it: the new result goes to
        // memory of its own, since growing or shrinking out would free the
        // text midway and writing over it would overwrite bytes not yet read.
        // The last result goes only once the new one is complete.
        ResultBuffer fresh;
        const char *result = removeInto(text, pattern, fresh, scan);
        if (result != nullptr) {
            out = std::move(fresh);
        }
        return result;
    }
    return removeInto(text, pattern, out, scan);
}

} // namespace qarvo
