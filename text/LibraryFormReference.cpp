/*
 * Turns UTF-16 text into UTF-8 with CR LF line breaks, and such bytes back into UTF-16 with one
 * unit for each break. Each direction is one forward pass that writes through a raw pointer into a
 * result sized for the worst case, then cut to what was written. No write checks for room, so a
 * new case must stay within those sizes. The two directions share no state but must agree on what
 * counts as a line break and on NULs after a CR, or the reported flag no longer matches the round
 * trip.
 */
#include "LibraryFormReference.h"

#include <QStringDecoder>

namespace {

constexpr char16_t LineSeparator = 0x2028;
constexpr char16_t ParagraphSeparator = 0x2029;
constexpr char16_t BeginningOfFrame = 0xfdd0;
constexpr char16_t EndOfFrame = 0xfdd1;
constexpr char16_t ReplacementCharacter = 0xfffd;

// CR and LF are left out because the callers take them in their ASCII branches, where a CR has to
// look ahead for its LF.
bool isDocumentLineBreak(char16_t unit)
{
    return unit == LineSeparator || unit == ParagraphSeparator || unit == BeginningOfFrame ||
           unit == EndOfFrame;
}

char *putCrLf(char *out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// Holds for c from 0x800 to 0xffff: less would give an overlong sequence, more would spill into
// the marker bits of the first byte. U+FFFD gives EF BF BD.
char *putThreeBytes(char *out, char32_t c)
{
    out[0] = char(0xe0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3f));
    out[2] = char(0x80 | (c & 0x3f));
    return out + 3;
}

} // namespace

String toLibraryText(QStringView documentRawText)
{
    const auto *in = reinterpret_cast<const char16_t *>(documentRawText.data());
    const char16_t *const end = in + documentRawText.size();
    // At most three bytes a unit (a pair takes four for two units, a line
    // break two for one); pages beyond what is written are never touched.
    String result;
    result.resize(documentRawText.size() * 3);
    char *out = result.data();
    while (in < end) {
        const char16_t unit = *in++;
        if (unit < 0x80) {
            if (unit == u'\r') {
                // NULs are as if never there: a CR, NULs and an LF are one
                // line break.
                const char16_t *next = in;
                while (next < end && *next == 0) {
                    ++next;
                }
                // Without an LF, in stays right after the CR and the main loop drops the NULs: CR
                // NUL LF is one break, CR NUL a is a break and then a.
                if (next < end && *next == u'\n') {
                    in = next + 1;
                }
                out = putCrLf(out);
            } else if (unit == u'\n') {
                out = putCrLf(out);
            } else if (unit != 0) {
                *out++ = char(unit);
            }
        } else if (unit < 0x800) {
            out[0] = char(0xc0 | (unit >> 6));
            out[1] = char(0x80 | (unit & 0x3f));
            out += 2;
        } else if (isDocumentLineBreak(unit)) {
            // Has to come before the last branch, which would write these units out as three
            // bytes.
            out = putCrLf(out);
        } else if (QChar::isHighSurrogate(unit) && in < end && QChar::isLowSurrogate(*in)) {
            // D83D DE00 is U+1F600 and becomes F0 9F 98 80.
            const char32_t c = QChar::surrogateToUcs4(unit, *in++);
            out[0] = char(0xf0 | (c >> 18));
            out[1] = char(0x80 | ((c >> 12) & 0x3f));
            out[2] = char(0x80 | ((c >> 6) & 0x3f));
            out[3] = char(0x80 | (c & 0x3f));
            out += 4;
        } else if (QChar::isSurrogate(unit)) {
            // A high surrogate with no low one after it, or a low one on its own; the unit that
            // follows is still unread and converted by itself.
            out = putThreeBytes(out, ReplacementCharacter);
        } else {
            out = putThreeBytes(out, unit);
        }
    }
    result.truncate(out - result.constData());
    result.squeeze();
    return result;
}

QString fromLibraryText(const String &text, bool *isLibraryForm)
{
    const auto *in = reinterpret_cast<const unsigned char *>(text.constData());
    const unsigned char *const end = in + text.size();
    // Starts true and is only ever cleared, so empty text counts as library form.
    bool libraryForm = true;
    // One unit a byte at most: a sequence of n bytes gives one or two units.
    QString result;
    result.resize(text.size());
    auto *out = reinterpret_cast<char16_t *>(result.data());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    while (in < end) {
        const unsigned char byte = *in;
        if (byte < 0x80) {
            ++in;
            if (byte == '\r') {
                const unsigned char *next = in;
                while (next < end && *next == 0) {
                    ++next;
                }
                if (next < end && *next == '\n') {
                    // If next has moved past in, NULs stood between the CR and the LF, and writing
                    // the text back would lose them.
                    libraryForm = libraryForm && next == in;
                    in = next + 1;
                } else {
                    libraryForm = false;
                }
                *out++ = ParagraphSeparator;
            } else if (byte == '\n') {
                libraryForm = false;
                *out++ = ParagraphSeparator;
            } else if (byte == 0) {
                libraryForm = false;
            } else {
                *out++ = byte;
            }
            continue;
        }
        // Two- and three-byte sequences, the common ones, decoded here.
        if (end - in >= 2 && byte >= 0xc2 && byte <= 0xdf && (in[1] & 0xc0) == 0x80) {
            *out++ = char16_t(((byte & 0x1f) << 6) | (in[1] & 0x3f));
            in += 2;
            continue;
        }
        // The bounds on in[1] refuse overlong forms after E0 and surrogates after ED; what fails
        // here goes to the decoder below.
        if (end - in >= 3 && (byte & 0xf0) == 0xe0 && (in[2] & 0xc0) == 0x80 &&
            in[1] >= (byte == 0xe0 ? 0xa0 : 0x80) && in[1] <= (byte == 0xed ? 0x9f : 0xbf)) {
            const auto unit =
                char16_t(((byte & 0x0f) << 12) | ((in[1] & 0x3f) << 6) | (in[2] & 0x3f));
            if (isDocumentLineBreak(unit)) {
                libraryForm = false;
                *out++ = unit == LineSeparator ? LineSeparator : ParagraphSeparator;
            } else {
                *out++ = unit;
            }
            in += 3;
            continue;
        }
        // The rest (four bytes, or invalid) as Qt decodes it: a valid sequence
        // never holds an ASCII byte, so a run of non-ASCII bytes can be cut at
        // either end without changing what it reads as.
        const unsigned char *runEnd = in + 1;
        while (runEnd < end && *runEnd >= 0x80) {
            ++runEnd;
        }
        decoder.resetState();
        char16_t *const runOut = out;
        out = reinterpret_cast<char16_t *>(decoder.appendToBuffer(
            reinterpret_cast<QChar *>(out),
            QByteArrayView(reinterpret_cast<const char *>(in), runEnd - in)));
        if (decoder.hasError()) {
            libraryForm = false;
        }
        // The run reaches to the next ASCII byte, so it can hold sequences the branch above never
        // saw: F0 9F 98 80 E2 80 A9 ends in a U+2029.
        for (char16_t *unit = runOut; unit != out; ++unit) {
            if (isDocumentLineBreak(*unit)) {
                libraryForm = false;
                if (*unit != LineSeparator) {
                    *unit = ParagraphSeparator;
                }
            }
        }
        in = runEnd;
    }
    result.truncate(out - reinterpret_cast<const char16_t *>(result.constData()));
    result.squeeze();
    if (isLibraryForm) {
        *isLibraryForm = libraryForm;
    }
    return result;
}
