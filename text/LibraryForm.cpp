// Hard because of the paste at 100 MB (see LibraryForm.h): the check for
// library form skips eight bytes at a time that hold none of the bytes that
// can break it, and the conversion copies whole stretches that need nothing.
#include "LibraryForm.h"

#include "text/LibraryFormReference.h"
#include "text/MemoBytes.h"

#include <QStringDecoder>

#if defined(__SSE2__)
#    include <emmintrin.h>
#endif

using namespace MemoBytes;

namespace {

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9, U+FDD0 and U+FDD1 EF B7 90
// and EF B7 91: with CR, LF and NUL these are the bytes to look at.
std::uint64_t SuspectBytes(std::uint64_t word)
{
    return ZeroBytes(word) | ZeroBytes(word ^ Repeat8('\r')) | ZeroBytes(word ^ Repeat8('\n')) |
           ZeroBytes(word ^ Repeat8(0xe2)) | ZeroBytes(word ^ Repeat8(0xef));
}

// Whether the character at a lead byte of valid UTF-8 is one that the memo
// shows as a line break of its own (not CR or LF).
bool IsOtherLineBreak(const unsigned char *at)
{
    return (at[0] == 0xe2 && at[1] == 0x80 && (at[2] == 0xa8 || at[2] == 0xa9)) ||
           (at[0] == 0xef && at[1] == 0xb7 && (at[2] == 0x90 || at[2] == 0x91));
}

#if defined(__SSE2__)
// Sixteen bytes at a character boundary that hold only ASCII and two-byte
// sequences (Latin, Cyrillic, Greek and the like): how many of them are
// whole characters in library form (16, or 15 when the last one starts a
// character), or 0 when they hold anything else (a longer sequence, a NUL,
// a bad byte) or break a rule. The masks have a bit a byte: every lead byte
// must have a continuation byte after it and every continuation byte a lead
// before it, and the same for CR and LF.
int FitsInSixteen(const unsigned char *at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const unsigned high = unsigned(_mm_movemask_epi8(bytes));
    // As signed bytes: continuation 0x80-0xbf is -128...-65, a two-byte
    // lead 0xc2-0xdf -62...-33.
    const unsigned continuation =
        unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const unsigned lead = unsigned(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    const unsigned nul = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
    const unsigned cr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))));
    const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    if (high != (continuation | lead) || nul != 0 || continuation != ((lead << 1) & 0xffff) ||
        lf != ((cr << 1) & 0xffff)) {
        return 0;
    }
    // A character that starts in the last byte is left for the next step.
    return ((lead | cr) & 0x8000) != 0 ? 15 : 16;
}
#endif

} // namespace

// The check, one pass: sixteen bytes of ASCII and two-byte sequences at a
// time where the processor has SSE2, else eight ASCII bytes without CR, LF
// or NUL; every other character decoded as strict UTF-8 (shortest form, no
// surrogates, nothing past U+10FFFF, as QByteArrayView::isValidUtf8 holds
// it) and looked at.
bool IsLibraryForm(QByteArrayView text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
#if defined(__SSE2__)
        if (at + 16 <= size) {
            if (const int fit = FitsInSixteen(bytes + at)) {
                at += fit;
                continue;
            }
        }
#endif
        if (at + 8 <= size) {
            const std::uint64_t word = Load8(bytes + at);
            if ((word & Repeat8(0x80)) == 0 && (ZeroBytes(word) | ZeroBytes(word ^ Repeat8('\r')) |
                                                ZeroBytes(word ^ Repeat8('\n'))) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[at];
        const qsizetype left = size - at;
        if (lead < 0x80) {
            if (lead == '\r') {
                if (left < 2 || bytes[at + 1] != '\n') {
                    return false;
                }
                at += 2;
            } else if (lead == '\n' || lead == 0) {
                return false; // an LF after a CR was taken with it
            } else {
                ++at;
            }
        } else if (lead < 0xc2) {
            return false;
        } else if (lead < 0xe0) {
            if (left < 2 || !IsContinuation(bytes[at + 1])) {
                return false;
            }
            at += 2;
        } else if (lead < 0xf0) {
            if (left < 3 || bytes[at + 1] < (lead == 0xe0 ? 0xa0 : 0x80) ||
                bytes[at + 1] > (lead == 0xed ? 0x9f : 0xbf) || !IsContinuation(bytes[at + 2]) ||
                IsOtherLineBreak(bytes + at)) {
                return false;
            }
            at += 3;
        } else if (lead < 0xf5) {
            if (left < 4 || bytes[at + 1] < (lead == 0xf0 ? 0x90 : 0x80) ||
                bytes[at + 1] > (lead == 0xf4 ? 0x8f : 0xbf) || !IsContinuation(bytes[at + 2]) ||
                !IsContinuation(bytes[at + 3])) {
                return false;
            }
            at += 4;
        } else {
            return false;
        }
    }
    return true;
}

namespace {

// The conversion, built as fromLibraryText reads bytes so that it gives
// exactly toLibraryText(fromLibraryText(bytes)): ASCII and the two- and
// three-byte sequences it decodes itself are copied (their line breaks made
// CR LF), every other run of non-ASCII bytes goes through Qt's decoder.
String Convert(QByteArrayView text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype size = text.size();
    String out;
    out.reserve(size + size / 16 + 16);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    qsizetype copied = 0; // bytes before this are in out
    const auto flush = [&](qsizetype upTo, qsizetype resumeAt) {
        out.append(text.sliced(copied, upTo - copied));
        copied = resumeAt;
    };
    qsizetype at = 0;
    while (at < size) {
        if (at + 8 <= size) {
            const std::uint64_t word = Load8(bytes + at);
            if ((word & Repeat8(0x80)) == 0 && SuspectBytes(word) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char byte = bytes[at];
        if (byte < 0x80) {
            if (byte == '\r') {
                // NULs are as if never there: a CR, NULs and an LF are one
                // line break.
                qsizetype lineFeed = at + 1;
                while (lineFeed < size && bytes[lineFeed] == 0) {
                    ++lineFeed;
                }
                if (lineFeed == at + 1 && lineFeed < size && bytes[lineFeed] == '\n') {
                    at += 2; // CR LF already
                } else {
                    const bool joined = lineFeed < size && bytes[lineFeed] == '\n';
                    const qsizetype next = joined ? lineFeed + 1 : at + 1;
                    flush(at, next);
                    out.append("\r\n", 2);
                    at = next;
                }
            } else if (byte == '\n') {
                flush(at, at + 1);
                out.append("\r\n", 2);
                ++at;
            } else if (byte == 0) {
                flush(at, at + 1);
                ++at;
            } else {
                ++at;
            }
            continue;
        }
        if (size - at >= 2 && byte >= 0xc2 && byte <= 0xdf && IsContinuation(bytes[at + 1])) {
            at += 2;
            continue;
        }
        if (size - at >= 3 && (byte & 0xf0) == 0xe0 && IsContinuation(bytes[at + 2]) &&
            bytes[at + 1] >= (byte == 0xe0 ? 0xa0 : 0x80) &&
            bytes[at + 1] <= (byte == 0xed ? 0x9f : 0xbf)) {
            if (IsOtherLineBreak(bytes + at)) {
                flush(at, at + 3);
                out.append("\r\n", 2);
            }
            at += 3;
            continue;
        }
        // A valid sequence never holds an ASCII byte: the run of non-ASCII
        // bytes from here reads the same alone as in the whole text.
        qsizetype runEnd = at + 1;
        while (runEnd < size && bytes[runEnd] >= 0x80) {
            ++runEnd;
        }
        flush(at, runEnd);
        decoder.resetState();
        const QString decoded = decoder.decode(text.sliced(at, runEnd - at));
        out.append(toLibraryText(decoded));
        at = runEnd;
    }
    flush(size, size);
    return out;
}

} // namespace

String NormaliseToLibraryForm(QByteArrayView bytes)
{
    if (IsLibraryForm(bytes)) {
        return bytes.toByteArray();
    }
    return Convert(bytes);
}

String NormaliseToLibraryForm(const String &bytes)
{
    if (IsLibraryForm(bytes)) {
        return bytes;
    }
    return Convert(bytes);
}

String NormaliseToLibraryForm(QStringView text)
{
    return toLibraryText(text);
}
