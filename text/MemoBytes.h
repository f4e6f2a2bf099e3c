// Counting over text in library form, eight bytes at a time: the store's
// mapping and the undo history's records walk many megabytes with these.
#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

namespace MemoBytes {

inline std::uint64_t Load8(const unsigned char *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

constexpr std::uint64_t Repeat8(std::uint64_t byte)
{
    return byte * 0x0101010101010101ULL;
}

// 0x80 in each byte of word that is zero, nothing elsewhere.
inline std::uint64_t ZeroBytes(std::uint64_t word)
{
    constexpr std::uint64_t low = Repeat8(0x7f);
    return ~(((word & low) + low) | word | low);
}

inline bool IsContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The positions that the character starting at a byte of library text takes:
// one a character, two for a four-byte one (a surrogate pair), none for a
// continuation byte or the LF of a CR LF (the CR stands for the line break).
inline int UnitsStartingAt(unsigned char byte)
{
    if (byte == '\n' || IsContinuation(byte)) {
        return 0;
    }
    return byte >= 0xf0 ? 2 : 1;
}

// The same summed over eight bytes at once.
inline int UnitsStartingIn(std::uint64_t word)
{
    constexpr std::uint64_t high = Repeat8(0x80);
    const std::uint64_t continuation = word & ~(word << 1) & high;
    const std::uint64_t fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & high;
    const std::uint64_t notLf = ~ZeroBytes(word ^ Repeat8('\n')) & high;
    // Each byte's count (0, 1 or 2) in its lane, then the lanes summed by a
    // multiplication; a continuation byte is never an LF, so nothing borrows.
    const std::uint64_t counts = ((notLf - continuation) >> 7) + (fourByteLead >> 7);
    return int((counts * Repeat8(1)) >> 56);
}

// The positions a stretch of library text takes (it starts at a character
// boundary; a character cut at its end counts whole).
inline qsizetype CountUnits(QByteArrayView text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype units = 0;
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        units += UnitsStartingIn(Load8(bytes + at));
    }
    for (; at < text.size(); ++at) {
        units += UnitsStartingAt(bytes[at]);
    }
    return units;
}

// The LFs in a stretch: its line breaks.
inline qsizetype CountLineFeeds(QByteArrayView text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype count = 0;
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        // One bit a matching byte, at its top: summed by a multiplication.
        count +=
            qsizetype(((ZeroBytes(Load8(bytes + at) ^ Repeat8('\n')) >> 7) * Repeat8(1)) >> 56);
    }
    for (; at < text.size(); ++at) {
        count += bytes[at] == '\n' ? 1 : 0;
    }
    return count;
}

// The sum of the eight bytes of a word.
inline qsizetype SumLanes(std::uint64_t lanes)
{
    constexpr std::uint64_t evenBytes = 0x00ff00ff00ff00ffULL;
    const std::uint64_t pairs = (lanes & evenBytes) + ((lanes >> 8) & evenBytes);
    return qsizetype((pairs * 0x0001000100010001ULL) >> 48);
}

// Both at once, for the checkpoints: one pass over each stretch, sixteen
// bytes at a time where the processor has SSE2 (a whole text's checkpoints
// are counted at every write of it), eight otherwise. A text's positions are
// its bytes less its continuation bytes and LFs, plus one for each four-byte
// lead (a surrogate pair): one compare each a block, counted in byte lanes
// 255 blocks at a time, with no test inside the inner loop (with that test
// and a fourth compare, a whole text's count took up to twice the handler's
// two counting passes over it).
inline void CountStretch(QByteArrayView text, qsizetype &units, qsizetype &lineFeeds)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype unitCount = 0;
    std::uint64_t lineFeedMarks = 0; // summed a byte each, eight lanes
    qsizetype lineFeedCount = 0;
    qsizetype at = 0;
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lineFeed = _mm_set1_epi8('\n');
        // As signed bytes, continuation bytes are -128 ... -65.
        const __m128i firstLead = _mm_set1_epi8(-64);
        const __m128i fourByteLead = _mm_set1_epi8(static_cast<char>(0xf0));
        __m128i continuationSums = zero;
        __m128i fourSums = zero;
        __m128i lineFeedSums = zero;
        const qsizetype blocks = text.size() / 16;
        for (qsizetype block = 0; block < blocks;) {
            const qsizetype end = std::min<qsizetype>(blocks, block + 255);
            __m128i continuations = zero;
            __m128i fours = zero;
            __m128i lineFeeds16 = zero;
            for (; block < end; ++block, at += 16) {
                const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
                lineFeeds16 = _mm_sub_epi8(lineFeeds16, _mm_cmpeq_epi8(word, lineFeed));
                continuations = _mm_sub_epi8(continuations, _mm_cmplt_epi8(word, firstLead));
                // A byte of 0xf0 or more is its own maximum with 0xf0.
                fours = _mm_sub_epi8(fours, _mm_cmpeq_epi8(_mm_max_epu8(word, fourByteLead), word));
            }
            continuationSums = _mm_add_epi64(continuationSums, _mm_sad_epu8(continuations, zero));
            fourSums = _mm_add_epi64(fourSums, _mm_sad_epu8(fours, zero));
            lineFeedSums = _mm_add_epi64(lineFeedSums, _mm_sad_epu8(lineFeeds16, zero));
        }
        const auto sum = [](__m128i sums) {
            return qsizetype(_mm_cvtsi128_si64(sums)) +
                   qsizetype(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        };
        lineFeedCount = sum(lineFeedSums);
        unitCount = at - sum(continuationSums) - lineFeedCount + sum(fourSums);
    }
#endif
    int pending = 0;
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t word = Load8(bytes + at);
        unitCount += UnitsStartingIn(word);
        lineFeedMarks += ZeroBytes(word ^ Repeat8('\n')) >> 7;
        // Each lane holds at most 255 before it is summed.
        if (++pending == 255) {
            lineFeedCount += SumLanes(lineFeedMarks);
            lineFeedMarks = 0;
            pending = 0;
        }
    }
    lineFeedCount += SumLanes(lineFeedMarks);
    for (; at < text.size(); ++at) {
        unitCount += UnitsStartingAt(bytes[at]);
        lineFeedCount += bytes[at] == '\n' ? 1 : 0;
    }
    units = unitCount;
    lineFeeds = lineFeedCount;
}

} // namespace MemoBytes
