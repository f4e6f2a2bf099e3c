// Counting over text in library form, eight bytes at a time: the store's
// mapping and the undo history's records walk many megabytes with these.
#pragma once

#include <QByteArrayView>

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
// are counted at every write of it), eight otherwise.
inline void CountStretch(QByteArrayView text, qsizetype &units, qsizetype &lineFeeds)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype unitCount = 0;
    std::uint64_t lineFeedMarks = 0; // summed a byte each, eight lanes
    qsizetype lineFeedCount = 0;
    qsizetype at = 0;
#if defined(__SSE2__)
    {
        // A lane of each counts its bytes that take no position (a
        // continuation byte, an LF), four-byte leads and LFs, up to 255.
        const __m128i zero = _mm_setzero_si128();
        __m128i none = zero;
        __m128i four = zero;
        __m128i lf = zero;
        __m128i noneSums = zero;
        __m128i fourSums = zero;
        __m128i lfSums = zero;
        int lanes = 0;
        const qsizetype blocks = text.size() / 16;
        for (qsizetype block = 0; block < blocks; ++block) {
            const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            // As signed bytes: continuation -128...-65, four-byte leads -16...-1.
            const __m128i isLf = _mm_cmpeq_epi8(word, _mm_set1_epi8('\n'));
            none = _mm_sub_epi8(none, _mm_or_si128(_mm_cmplt_epi8(word, _mm_set1_epi8(-64)), isLf));
            four = _mm_sub_epi8(four, _mm_and_si128(_mm_cmpgt_epi8(word, _mm_set1_epi8(-17)),
                                                    _mm_cmplt_epi8(word, zero)));
            lf = _mm_sub_epi8(lf, isLf);
            at += 16;
            if (++lanes == 255 || block + 1 == blocks) {
                noneSums = _mm_add_epi64(noneSums, _mm_sad_epu8(none, zero));
                fourSums = _mm_add_epi64(fourSums, _mm_sad_epu8(four, zero));
                lfSums = _mm_add_epi64(lfSums, _mm_sad_epu8(lf, zero));
                none = four = lf = zero;
                lanes = 0;
            }
        }
        const auto sum = [](__m128i sums) {
            return qsizetype(_mm_cvtsi128_si64(sums)) +
                   qsizetype(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        };
        unitCount = at - sum(noneSums) + sum(fourSums);
        lineFeedCount = sum(lfSums);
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
