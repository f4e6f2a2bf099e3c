// The words of the right-to-left scripts written with blanks between words
// (Hebrew, Arabic), which the simple measure of MemoWrap does not know,
// measured whole as Qt's line breaker adds them up, and the lines of a
// right-to-left paragraph made of them.
//
// Hard because the first jump to the far end of a 64 M-character paragraph
// must take at most 0.5 s (see MemoWrap.h), where the windows of QTextLayout
// take ~0.45 us a character: Hebrew letters are summed here from their
// advances and pair kerning (measured in right-to-left runs) at a few ns a
// character; an Arabic word (joining forms, ligatures) is measured by Qt
// once and kept by its bytes in a table of fixed size. A word is vouched for only where Qt
// shapes it as it shapes it alone: the blank does not kern with its edges,
// and it is a run of one script's letters, which no neighbour joins.
#pragma once

#include "text/Units.h"

#include <QFont>

#include <array>
#include <cstdint>
#include <vector>

class MemoWords
{
public:
    // 26.6 fixed point, as MemoWrap adds widths.
    using Fixed = std::int32_t;

    void SetFont(const QFont &font);

    // A word of these scripts at at: the run of its script's letters from
    // there, what it adds to the line (its glyphs' advances with the
    // kerning inside it) and its last glyph's overhang.
    struct Word
    {
        ByteOffset end = 0;
        std::int64_t advance = 0;
        Fixed overhang = 0;
    };
    // False where the word cannot be vouched for (no word of these scripts
    // at at, one that goes on a letter of its script before at, a pair not
    // summed, a blank that kerns with it, a word too long to keep). A word
    // whose sum passes limit is given with a sum past it, unfinished.
    bool Measure(const char *text, ByteOffset at, ByteOffset end, std::int64_t limit,
                 Word &word) const;

    // The start of the line after the one at from, in a right-to-left
    // paragraph, for a line of right-to-left words and blanks alone; -1
    // where it cannot say (anything else, a word wider than the line). from
    // is a line start after a blank or at the paragraph's start.
    ByteOffset RightToLeftLine(const char *text, ByteOffset from, ByteOffset end,
                               Fixed width) const;

    // What the word table holds and has missed, for the measurements.
    struct Counts
    {
        std::uint64_t lookups = 0;
        std::uint64_t misses = 0;
    };
    Counts WordCounts() const { return counts_; }

    // The longest word kept (bytes), and the table's wordSlots (a power of two).
    static constexpr int keptBytes = 40;
    static constexpr std::size_t wordSlots = 16384;
    static constexpr std::size_t probes = 8;
    // A line's sum this far past its width does not come back.
    static constexpr std::int64_t slack = 64 * 64;

private:
    // Hebrew letters by the second byte of their UTF-8 (all lead with
    // 0xd7), for the sums.
    static constexpr int hebrewLetters = 64;
    static constexpr Fixed unmeasured = INT32_MIN;
    static constexpr Fixed slow = INT32_MIN + 1;
    void MeasureHebrew() const;
    Fixed HebrewPair(int first, int second) const;
    bool HebrewWord(const unsigned char *bytes, ByteOffset at, ByteOffset end, std::int64_t limit,
                    Word &word) const;
    bool ShapedWord(const unsigned char *bytes, ByteOffset at, ByteOffset end, Word &word) const;
    // The Arabic letters and marks by code point, found once.
    void MeasureShaped() const;
    static std::size_t Home(std::uint64_t hash);
    struct Slot;
    // The kept word of those bytes, or null (and room, a free slot where
    // it would go, if the probes met one).
    const Slot *Find(const unsigned char *bytes, int length, Slot *&room) const;
    // A word of two kept words, the first ending in a letter that does not
    // join the next; partsKept where two kept words of two letters or more
    // make it, joined or not.
    bool Joined(const unsigned char *bytes, ByteOffset at, ByteOffset end, Word &word,
                bool &partsKept) const;
    Fixed Seam(std::size_t before, bool final, std::size_t after, bool initial) const;

    void MeasureBlank() const;

    QFont font_;
    mutable bool blankMeasured_ = false;
    mutable bool blanksPlain_ = false;
    mutable bool hebrewMeasured_ = false;
    mutable bool shapedMeasured_ = false;
    mutable Fixed blank_ = 0;
    // By letter: its advance (or slow: not one glyph of the font, or it
    // kerns with the blank) and overhang.
    mutable std::array<Fixed, hebrewLetters> hebrewAdvance_{};
    mutable std::array<Fixed, hebrewLetters> hebrewOverhang_{};
    // By pair: the second's advance with the pair's kerning.
    mutable std::vector<Fixed> hebrewPairs_;
    // By code point, U+0600-U+06FF: 0 none, 1 a word's letter, 2 a mark
    // inside a word.
    mutable std::vector<std::uint8_t> shaped_;
    // By code point, U+0600-U+06FF: whether a letter joins the one after
    // it, and the one before it.
    static constexpr std::uint8_t joinsNext = 1;
    static constexpr std::uint8_t joinsBefore = 2;
    mutable std::vector<std::uint8_t> joins_;
    // The kerning across a seam by the two letters and their forms (final,
    // initial), measured on first use: the letters U+0620-U+065F.
    static constexpr std::size_t seamFirst = 0x20;
    static constexpr std::size_t seamLetters = 0x40;
    mutable std::vector<Fixed> seams_;
    // Misses in the last epoch of lookups: past half of them the table is
    // cold for the next, whose misses go to the windows unmeasured.
    static constexpr int epoch = 256;
    mutable int epochLookups_ = 0;
    mutable int epochMisses_ = 0;
    mutable bool cold_ = false;

    struct Slot
    {
        std::uint64_t hash = 0; // 0: empty
        std::int32_t advance = 0;
        std::int16_t overhang = 0;
        std::uint8_t length = 0;
        std::array<char, keptBytes> bytes{};
    };
    mutable std::vector<Slot> table_;
    mutable Counts counts_;
};
