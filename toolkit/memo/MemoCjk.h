// The wrap of lines of ideographs, kana, Hangul syllables and fullwidth
// forms, as one greedy word wrap of the whole paragraph puts them, without
// laying the line out.
//
// Hard because the first jump to the far end of a 100 MB paragraph of
// Chinese or Japanese text (35 M characters of three bytes), or of Korean
// prose (42 M characters, words and blanks), must take at most 0.5 s, where
// Qt's layout over windows takes 0.45-0.6 us a character (16-25 s): so a
// line of these characters is summed here from each character's
// advance, measured once, and broken where Qt's line breaker may break
// between two of them. A line it cannot vouch for (a character of another
// kind, one whose font shapes it with its neighbours, one that overhangs
// its advance) is left to MemoWrap's windows.
#pragma once

#include "text/Units.h"

#include <QFont>
#include <QRawFont>

#include <cstdint>
#include <vector>

class MemoCjk
{
public:
    void SetFont(const QFont &font);

    // The start of the line after the one that starts at from, the line
    // being width (26.6 fixed point) wide, or -1 where the line holds
    // anything this measure cannot vouch for. text is the whole store,
    // [paragraph, end) the paragraph; from must be one of its line starts.
    ByteOffset Line(const char *text, ByteOffset paragraph, ByteOffset from, ByteOffset end,
                    std::int32_t width) const;

    // Whether a character that byte leads may start a line this measure
    // takes: it reads three-byte characters, and blanks between Hangul
    // syllables.
    static bool Leads(char byte) { return (static_cast<unsigned char>(byte) & 0xf0) == 0xe0; }

    // How a character breaks against its neighbours, as Qt's line breaker
    // treats it: the classes of ideographs, closing and opening punctuation,
    // small kana and the like (no break before them), and Hangul syllables,
    // which break like ideographs except between two of them. Other is
    // anything else, which the measure does not take.
    enum class Kind : std::uint8_t
    {
        Other,
        Ideograph,     // a break before and after
        NoBreakBefore, // closing punctuation, small kana, iteration marks
        NoBreakAfter,  // opening punctuation
        Hangul,
        Blank, // U+0020, taken between two Hangul syllables only
    };
    static Kind KindOf(char32_t point);
    // Whether Qt may break between a character of kind before and one of
    // kind after (neither Other nor Blank).
    static bool Breaks(Kind before, Kind after)
    {
        return before != Kind::NoBreakAfter && after != Kind::NoBreakBefore &&
               (before != Kind::Hangul || after != Kind::Hangul);
    }

private:
    // 26.6 units: 64 px. A word this far past the line's end does not come
    // back, whatever follows it.
    static constexpr std::int64_t slack = std::int64_t{64} * 64;
    static constexpr std::uint8_t noEngine = 0xff;

    // A code point of the Basic Multilingual Plane as measured on first use.
    struct Point
    {
        std::int32_t advance = 0;
        std::int32_t overhang = 0; // of its ink past its advance
        bool measured = false;
        bool summed = false;            // its advance adds up with its neighbours'
        bool positioned = true;         // its font may shape it with a neighbour
        bool common = false;            // of no script: it takes the run's before it
        std::uint8_t engine = noEngine; // which of engines_ draws it
        Kind kind = Kind::Other;
    };
    // A font Qt draws some of these characters with, and the glyphs its
    // shaping may change or move with their neighbours.
    struct Engine
    {
        QRawFont font;
        bool shapesAll = false;       // tables not read: every glyph may change
        std::vector<bool> positioned; // by glyph index
    };
    const Point &Measure(char32_t point) const;
    // The blank as Qt draws it between two Hangul syllables.
    void MeasureBlank(Point &blank) const;
    // The advance of the blank at at, after the syllable before, or -1
    // where the line cannot take it (anything but a Hangul syllable after
    // it, a font that may move it with them).
    [[gnu::noinline]] std::int32_t BlankAdvance(const unsigned char *bytes, ByteOffset at,
                                                ByteOffset end, const Point &before) const;
    // Line from start on, the line's words before start (a line start or
    // just after a blank) being line wide. After carries a line on past a
    // blank: a call, not a jump back into Sum's loop, whose loop over
    // three-byte steps the compiler then keeps as tight as without blanks
    // (ideographs at 160 px 8.6 ns a character; 9.7 with the loop going
    // on after a blank).
    ByteOffset Sum(const char *text, ByteOffset paragraph, ByteOffset from, ByteOffset start,
                   ByteOffset end, std::int32_t width, std::int64_t line) const;
    [[gnu::noinline]] ByteOffset After(const char *text, ByteOffset paragraph, ByteOffset from,
                                       ByteOffset start, ByteOffset end, std::int32_t width,
                                       std::int64_t line) const;
    // The font, glyph and advance Qt gives the last character of text.
    struct Shaped
    {
        std::uint8_t engine = noEngine;
        std::uint32_t glyph = 0;
        std::int32_t advance = 0;
        std::int32_t natural = 0; // the advance with the glyph's overhang
        bool operator==(const Shaped &) const = default;
    };
    Shaped Shape(const QString &text) const;
    // Whether Qt's line breaker holds the whole overhang of the last
    // character of text against the line, as it does only where the font's
    // least right bearing reaches that far.
    bool HoldsOverhang(const QString &text, std::int32_t overhang) const;
    // Whether the run that a character of no script at offset carries on
    // is of a script that measured it as it was measured alone.
    static bool RunKnown(const char *text, ByteOffset paragraph, ByteOffset offset);
    std::uint8_t EngineOf(const QRawFont &font) const;
    // Whether the character that ends before offset may shape the glyph at
    // offset (first) with it.
    bool ShapesWith(const char *text, ByteOffset paragraph, ByteOffset offset,
                    const Point &first) const;

    QFont font_;
    mutable std::vector<Point> points_; // by code point, made on first use
    mutable std::vector<Engine> engines_;
};
