#include "BenchText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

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

// Words one after another as draw gives them, a blank between them and a
// CR LF after every twelfth, cut at size on a character's end (every
// character is one or two bytes).
template <typename Draw> std::string rightToLeft(std::size_t size, Draw draw)
{
    std::string text;
    text.reserve(size + 64);
    for (std::size_t words = 1; text.size() < size; ++words) {
        text += draw();
        text += words % 12 == 0 ? "\r\n" : " ";
    }
    text.resize(size);
    if (size > 1 && static_cast<unsigned char>(text[size - 1]) >= 0xC0) {
        text[size - 1] = ' ';
    }
    if (size > 0 && text[size - 1] == '\r') {
        text[size - 1] = ' ';
    }
    return text;
}

void appendLetter(std::string &text, std::uint32_t letter)
{
    text += static_cast<char>(0xC0 | (letter >> 6));
    text += static_cast<char>(0x80 | (letter & 0x3F));
}

// The text cut at size, a character of three bytes or a CR LF the cut
// breaks mended with one-byte characters.
std::string cutWhole(std::string text, std::size_t size)
{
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

} // namespace

std::string hebrewText(std::size_t size)
{
    std::mt19937 random(20261219);
    return rightToLeft(size, [&random] {
        std::string word;
        for (std::uint32_t n = 1 + random() % 7; n > 0; --n) {
            appendLetter(word, 0x5D0 + random() % 27);
        }
        return word;
    });
}

std::string arabicText(std::size_t size, bool repeating)
{
    std::mt19937 random(20261220);
    // Letters, the forms of alef and hamza, teh marbuta and alef maqsura.
    static const std::uint32_t letters[] = {0x627, 0x628, 0x62A, 0x62B, 0x62C, 0x62D, 0x62E, 0x62F,
                                            0x630, 0x631, 0x632, 0x633, 0x634, 0x635, 0x636, 0x637,
                                            0x638, 0x639, 0x63A, 0x641, 0x642, 0x643, 0x644, 0x645,
                                            0x646, 0x647, 0x648, 0x64A, 0x623, 0x625, 0x622, 0x621};
    const auto word = [&random] {
        std::string text;
        if (random() % 4 == 0) {
            appendLetter(text, 0x627);
            appendLetter(text, 0x644);
        }
        for (std::uint32_t n = 2 + random() % 7; n > 0; --n) {
            appendLetter(text, letters[random() % std::size(letters)]);
        }
        if (random() % 8 == 0) {
            appendLetter(text, random() % 2 == 0 ? 0x629 : 0x649);
        }
        return text;
    };
    if (!repeating) {
        return rightToLeft(size, word);
    }
    constexpr std::size_t vocabulary = 4000;
    std::vector<std::string> words;
    std::vector<double> upTo; // the chance of ranks up to each
    double sum = 0;
    for (std::size_t rank = 1; rank <= vocabulary; ++rank) {
        words.push_back(word());
        sum += 1.0 / static_cast<double>(rank);
        upTo.push_back(sum);
    }
    return rightToLeft(size, [&] {
        const double at = static_cast<double>(random()) / 4294967296.0 * sum;
        const auto rank = std::upper_bound(upTo.begin(), upTo.end(), at) - upTo.begin();
        return words[std::size_t(std::min<std::ptrdiff_t>(rank, vocabulary - 1))];
    });
}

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
    return cutWhole(std::move(text), size);
}

std::string benchKoreanText(std::size_t size)
{
    std::mt19937 random(20261220);
    auto below = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::string text;
    text.reserve(size + 16);
    std::size_t words = 0;
    while (text.size() < size) {
        for (std::uint32_t n = 1 + below(5); n > 0; --n) {
            // Hangul syllables, U+AC00 to U+D7A3.
            const std::uint32_t point = 0xAC00 + below(11172);
            text += static_cast<char>(0xE0 | (point >> 12));
            text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (point & 0x3F));
        }
        text += ++words % 12 == 0 ? " \r\n" : " ";
    }
    return cutWhole(std::move(text), size);
}
