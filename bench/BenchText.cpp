#include "BenchText.h"

#include <cstdint>
#include <random>

std::string benchText(std::size_t size)
{
    // mt19937's sequence is fixed by the standard; the draws below use it
    // directly, so the text does not depend on the standard library's
    // distributions.
    std::mt19937 random(20261218);
    auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::string text;
    text.reserve(size + 16);
    std::size_t words = 0;
    while (text.size() < size) {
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
        text += ++words % 12 == 0 ? "\r\n" : " ";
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
