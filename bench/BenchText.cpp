#include "BenchText.h"

#include <cstdint>
#include <iterator>
#include <random>

namespace {

std::string generate(std::size_t size, bool longParagraphs)
{
    // mt19937's sequence is fixed by the standard; the draws below use it
    // directly, so the text does not depend on the standard library's
    // distributions.
    std::mt19937 random(20261218);
    auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    constexpr std::uint32_t shortest = 20 * 1024;
    constexpr std::uint32_t longest = 120 * 1024;
    std::string text;
    text.reserve(size + 16);
    std::size_t words = 0;
    // The long paragraph of the megabyte the text has reached: bytes
    // [from, to), drawn as the text enters that megabyte.
    std::size_t megabytes = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    while (text.size() < size) {
        if (longParagraphs && text.size() >= megabytes * megabyte) {
            from = megabytes * megabyte + below(megabyte - longest);
            to = from + shortest + below(longest - shortest + 1);
            ++megabytes;
        }
        if (below(2) == 0) {
            // A Latin word of 2 to 7 letters.
            for (std::uint32_t n = 2 + below(6); n > 0; --n) {
                text += static_cast<char>('a' + below(26));
            }
        } else {
            // A Cyrillic word of 1 to 3 letters, two bytes each (U+0430 to U+044F).
            for (std::uint32_t n = 1 + below(3); n > 0; --n) {
                const std::uint32_t letter = 0x430 + below(32);
                text += static_cast<char>(0xC0 | (letter >> 6));
                text += static_cast<char>(0x80 | (letter & 0x3F));
            }
        }
        const bool inLongParagraph = text.size() >= from && text.size() < to;
        text += ++words % 12 == 0 && !inLongParagraph ? "\r\n" : " ";
    }
    // Every character is one or two bytes: a cut after a lead byte or inside
    // a CR LF leaves a broken end, mended with a letter.
    text.resize(size);
    if (size > 0 &&
        (static_cast<unsigned char>(text[size - 1]) >= 0xC0 || text[size - 1] == '\r')) {
        text[size - 1] = 'x';
    }
    return text;
}

} // namespace

std::string benchText(std::size_t size)
{
    return generate(size, false);
}

std::string benchTextWithLongParagraphs(std::size_t size)
{
    return generate(size, true);
}

std::string benchCjkText(std::size_t size)
{
    std::mt19937 random(20261219);
    auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto put = [](std::string &text, std::uint32_t point) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    };
    static const std::uint32_t marks[] = {0x3001, 0x300C, 0x300D, 0x30FC, 0x30FB, 0x3063,
                                          0x3083, 0x30C3, 0x300E, 0x300F, 0xFF08, 0xFF09};
    std::string text;
    text.reserve(size + 16);
    std::size_t sentences = 0;
    while (text.size() < size) {
        // A sentence of 8 to 40 characters, ended by a full stop, an
        // exclamation or a question mark.
        for (std::uint32_t n = 8 + below(33); n > 0; --n) {
            const std::uint32_t kind = below(100);
            if (kind < 55) {
                put(text, 0x4E00 + below(3000));
            } else if (kind < 75) {
                put(text, 0x3042 + below(0x4F));
            } else if (kind < 88) {
                put(text, 0x30A2 + below(0x54));
            } else {
                put(text, marks[below(std::uint32_t(std::size(marks)))]);
            }
        }
        static const std::uint32_t stops[] = {0x3002, 0x3002, 0x3002, 0xFF01, 0xFF1F};
        put(text, stops[below(5)]);
        if (++sentences % 3 == 0) {
            text += "\r\n";
        }
    }
    // A cut inside a character or a CR LF leaves a broken end: mended with
    // one-byte characters.
    text.resize(size);
    std::size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
    }
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0xE0 && size - end + 1 < 3) {
        for (std::size_t at = end - 1; at < size; ++at) {
            text[at] = 'x';
        }
    }
    if (size > 0 && text[size - 1] == '\r') {
        text[size - 1] = 'x';
    }
    return text;
}
