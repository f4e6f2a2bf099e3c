#include "BenchText.h"

#include <cstdint>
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
