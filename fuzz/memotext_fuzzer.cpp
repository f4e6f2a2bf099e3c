// The memo's two text forms, document text (UTF-16) and library text (UTF-8,
// line breaks CR LF), against models written here from their rules.
//
// Each input is read both ways: as the UTF-16 units of a document text, and
// as the bytes of a library text.
#include "Check.h"

#include "text/LibraryForm.h"
#include "text/LibraryFormReference.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr char16_t lineSeparator = 0x2028;
constexpr char16_t paragraphSeparator = 0x2029;
constexpr char16_t noBreakSpace = 0x00a0;
constexpr char16_t replacement = 0xfffd;

bool isHigh(char16_t unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}
bool isLow(char16_t unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

// Characters other than CR and LF that the document shows as a line break.
bool isDocumentBreak(char32_t c)
{
    return c == lineSeparator || c == paragraphSeparator || c == 0xfdd0 || c == 0xfdd1;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// What a document text means as characters: first the units read as
// characters (a lone surrogate as U+FFFD), then NULs left out as if never
// there, then a CR LF pair and every other line break as '\n' (so a CR, NULs
// and an LF are one line break).
std::u32string documentCharacters(std::u16string_view text)
{
    std::u32string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == 0) {
            continue;
        }
        if (isHigh(unit) && i + 1 < text.size() && isLow(text[i + 1])) {
            decoded +=
                static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00));
            ++i;
        } else if (isHigh(unit) || isLow(unit)) {
            decoded += replacement;
        } else {
            decoded += unit;
        }
    }
    std::u32string out;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char32_t c = decoded[i];
        if (c == U'\r') {
            if (i + 1 < decoded.size() && decoded[i + 1] == U'\n') {
                ++i;
            }
            out += U'\n';
        } else if (c == U'\n' || isDocumentBreak(c)) {
            out += U'\n';
        } else {
            out += c;
        }
    }
    return out;
}

std::string modelLibraryText(std::u16string_view document)
{
    std::string out;
    for (const char32_t c : documentCharacters(document)) {
        if (c == U'\n') {
            out += "\r\n";
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

// The document text that a document text comes back as from the library
// form: every line break one paragraph separator. Built unit by unit, since
// Qt's decoders may drop a leading byte order mark, which the memo keeps.
QString modelCanonicalDocument(std::u16string_view document)
{
    std::u16string units;
    for (const char32_t c : documentCharacters(document)) {
        if (c == U'\n') {
            units += paragraphSeparator;
        } else if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff));
        }
    }
    return QString(reinterpret_cast<const QChar *>(units.data()),
                   static_cast<qsizetype>(units.size()));
}

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            c = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            c = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3f);
        }
        const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (c < shortest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A library text is in library form when it comes back unchanged: valid
// UTF-8, no NUL, every CR followed by LF and every LF after CR, and none of
// the characters the document would turn into a line break of its own.
bool modelIsLibraryForm(std::string_view text)
{
    if (!isValidUtf8(text) || text.find('\0') != std::string_view::npos) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    // U+2028, U+2029, U+FDD0 and U+FDD1 in UTF-8; in valid UTF-8 these bytes
    // can only stand for those characters.
    for (const std::string_view encoded :
         {"\xe2\x80\xa8", "\xe2\x80\xa9", "\xef\xb7\x90", "\xef\xb7\x91"}) {
        if (text.find(encoded) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::size_t occurrences(std::string_view text, std::string_view pattern)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, at + pattern.size())) {
        ++count;
    }
    return count;
}

bool lineBreaksAreCrLf(std::string_view text)
{
    return occurrences(text, "\r") == occurrences(text, "\r\n") &&
           occurrences(text, "\n") == occurrences(text, "\r\n");
}

std::string_view viewOf(const String &text)
{
    return {text.constData(), static_cast<std::size_t>(text.size())};
}

void checkDocumentText(std::u16string_view document)
{
    const String library =
        toLibraryText(QStringView(document.data(), static_cast<qsizetype>(document.size())));
    const std::string_view bytes = viewOf(library);
    FUZZ_CHECK(bytes == modelLibraryText(document));
    FUZZ_CHECK(bytes.find('\0') == std::string_view::npos);
    FUZZ_CHECK(lineBreaksAreCrLf(bytes));
    std::size_t noBreakSpaces = 0;
    for (const char16_t unit : document) {
        noBreakSpaces += unit == noBreakSpace ? 1 : 0;
    }
    FUZZ_CHECK(occurrences(bytes, "\xc2\xa0") == noBreakSpaces);

    // Back to the document and once more to the library: nothing changes.
    bool isLibraryForm = false;
    const QString back = fromLibraryText(library, &isLibraryForm);
    FUZZ_CHECK(isLibraryForm);
    FUZZ_CHECK(back == modelCanonicalDocument(document));
    FUZZ_CHECK(toLibraryText(back) == library);
    FUZZ_CHECK(NormaliseToLibraryForm(QStringView(
                   document.data(), static_cast<qsizetype>(document.size()))) == library);
}

void checkLibraryText(std::string_view bytes)
{
    const String library(bytes.data(), static_cast<qsizetype>(bytes.size()));
    bool isLibraryForm = false;
    const QString document = fromLibraryText(library, &isLibraryForm);
    FUZZ_CHECK(isLibraryForm == modelIsLibraryForm(bytes));
    for (const QChar c : document) {
        FUZZ_CHECK(c != u'\0' && c != u'\r' && c != u'\n');
    }
    const String again = toLibraryText(document);
    if (isLibraryForm) {
        FUZZ_CHECK(again == library);
    }
    // The store's one normaliser gives exactly what the two conversions give,
    // and takes library form as it is.
    FUZZ_CHECK(IsLibraryForm(library) == isLibraryForm);
    const String normalised = NormaliseToLibraryForm(library);
    FUZZ_CHECK(normalised == again);
    FUZZ_CHECK(!isLibraryForm || normalised.constData() == library.constData());
    FUZZ_CHECK(NormaliseToLibraryForm(QByteArrayView(library)) == again);
    FUZZ_CHECK(toLibraryText(fromLibraryText(again)) == again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    checkLibraryText(std::string_view(reinterpret_cast<const char *>(data), size));

    std::u16string document(size / 2, u'\0');
    std::memcpy(document.data(), data, document.size() * 2);
    checkDocumentText(document);
    return 0;
}
