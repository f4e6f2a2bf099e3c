// Where the lines of a paragraph start, as one greedy word wrap of the whole
// paragraph at the view's width puts them, found from any line start onwards
// without laying out the paragraph.
//
// Hard because the first jump to the far end of a 64 M-character paragraph
// must take at most 0.5 s, and Qt lays out 0.41 us a character (26 s for that
// paragraph): so text of the simple scripts (Latin, Cyrillic, Greek,
// digits, blanks) is measured here at a few ns a character with Qt's own
// advances, kerning and right bearings, as its line breaker adds them up
// (lines of plain prose one after another in a loop of some 20
// instructions a character: the jump in 64 M characters of prose stood at
// 0.5 s before), lines of ideographs, kana and Hangul by MemoCjk (35 M of
// them at 100 MB; Korean prose, 42 M characters), Hebrew and Arabic
// words, and right-to-left lines of them, by MemoWords (a right-to-left
// paragraph of 64 M characters went to the windows before, 30 s), and
// everything else falls back to a QTextLayout over a short window that
// starts at a line start. Greedy wrapping is memoryless given a line's
// start, so each window gives the whole paragraph's lines.
#pragma once

#include "MemoCjk.h"
#include "MemoWords.h"

#include "text/Units.h"

#include <QByteArrayView>
#include <QFont>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class MemoWrap
{
public:
    MemoWrap();

    void SetFont(const QFont &font);
    void SetWidth(qreal width);

    // Calls lineStart with the start of every line after the one that starts
    // at from, in order, while it returns true and the paragraph [paragraph,
    // end) goes on. text is the whole store; from must be a line start of the
    // paragraph as it wraps. rightToLeft is the paragraph's direction.
    void Walk(QByteArrayView text, ByteOffset paragraph, ByteOffset from, ByteOffset end,
              bool rightToLeft, const std::function<bool(ByteOffset)> &lineStart) const;

    // How a window of QTextLayout is chosen, and the longest line the wrap
    // makes: past it a line ends at the next character boundary (only text
    // of zero-width characters gets that far).
    static constexpr qsizetype windowBytes = 1024;
    static constexpr qsizetype longestLine = 256 * 1024;

private:
    // 26.6 fixed point, as Qt's line breaker adds widths.
    using Fixed = std::int32_t;
    static constexpr int simpleLimit = 0x500; // code points below it may be simple
    static constexpr Fixed unmeasured = INT32_MIN;

    struct Glyph
    {
        Fixed advance = 0;
        Fixed overhang = 0;      // max(0, -right bearing)
        std::uint8_t script = 0; // 0 common, 1 Latin, 2 Cyrillic, 3 Greek
        bool space = false;
    };
    struct Pair
    {
        Fixed kern = unmeasured;
        bool ligature = false;
    };
    // A few simple characters by index, the key of the measures kept: up to
    // seven packed in a number (indexes + 1, nine bits each), longer ones as
    // text. Built without allocating, as a ligature meets them often.
    static constexpr int keyBits = 9;
    static constexpr int keyChars = 7;
    static constexpr std::uint64_t keyMask = (1U << keyBits) - 1;
    struct Chars
    {
        std::uint64_t key = 0;
        int count = 0;
        QString text; // past seven characters only
    };
    // A character, or a chain of ligatures, as Qt shapes it.
    struct Cluster
    {
        ByteOffset end = 0;
        Chars chars; // of a chain: single characters are read by index
        int first = 0;
        int last = 0;
        bool joins = false; // in the run of the one before
        bool space = false;
        bool ligature = false;
        Fixed overhang = 0;
    };
    struct Measured
    {
        Fixed correction = 0;
        Fixed overhang = 0;
    };
    // Measures kept by a packed key, probed in place.
    template <typename Value> class Kept
    {
    public:
        const Value *Find(std::uint64_t key) const;
        const Value &Insert(std::uint64_t key, const Value &value);
        void Clear();

    private:
        std::vector<std::uint64_t> keys_;
        std::vector<Value> values_;
        std::size_t size_ = 0;
    };
    // A pair of glyphs in one run whose sum needs nothing else: the first's
    // advance with its kerning, and that plus its overhang (what a line
    // ending after it must hold). Anything else (a blank or a common
    // character first, a ligature, a pair not yet measured, sums past 16
    // bits) is marked slow.
    static constexpr std::int16_t plainSlow = INT16_MIN;
    struct Plain
    {
        std::int16_t advance = plainSlow;
        std::int16_t reach = 0;
    };
    static constexpr std::size_t plainStride = 320;

    // Where FastLine takes a line on from: a word's start after a blank,
    // the line's sum up to that blank, and the run and glyph before it.
    struct Resume
    {
        ByteOffset at = -1;
        std::int64_t line = 0;
        int script = 0;
        int letter = -1;
    };
    // The start of the line after the one at from by the fast measure, or -1
    // where it cannot say (text it does not know, a word wider than a line);
    // from resume.at on if that is set.
    ByteOffset FastLine(const char *text, ByteOffset from, ByteOffset end, int &script,
                        const Resume &resume) const;
    // FastLine's lines over plain prose, one after another, summed in one
    // pass without its branches: letters of the simple scripts with single
    // blanks between words. Gives lineStart each line's start while it
    // returns true (stopped once it does not), and returns the start of
    // the line FastLine must say (anything else, a ligature, the line's
    // first word not fitting, the paragraph's end in view), with resume
    // set where, past that line's first word, FastLine may take it on.
    ByteOffset ProseLines(const char *text, ByteOffset from, ByteOffset end, int &script,
                          Resume &resume, const std::function<bool(ByteOffset)> &lineStart,
                          bool &stopped) const;
    // The sums of a pair as ProseLines adds them: the first's advance with
    // its kerning with the second (of a blank: the blank's, whose kerning
    // depends on the run it carries on, so a blank's row is by that run),
    // and what the line must still hold once it is added (the advance less
    // the slack for a glyph inside a word, with its overhang and its
    // kerning with the blank after a word's last).
    struct ProsePair
    {
        std::int32_t reach = 0;
        std::int32_t advance = 0;
    };
    // Where SumProse is: the rows of the glyph before and of a blank after
    // it, the line's sum before that glyph, and the characters left in
    // the chunk, as a mask of their starts.
    struct ProseRun
    {
        std::size_t row;
        std::size_t blankRow;
        std::int64_t sum;
        ByteOffset chunk;
        std::uint32_t starts;
    };
    static constexpr ByteOffset proseChunk = 32;
    // Adds up pairs from where run is until one that does not fit, or is
    // not known or slow, and returns where that one's second glyph is (and
    // the glyph), or -1 at the last whole chunk before limit.
    static ByteOffset SumProse(const unsigned char *bytes, ByteOffset limit,
                               const std::int16_t *twoBytes, const std::uint32_t *blankRows,
                               const ProsePair *pairs, std::int64_t width, int blank, ProseRun &run,
                               int &glyph);
    static constexpr std::int32_t proseUnknown = INT32_MAX;
    static constexpr std::int32_t proseSlow = INT32_MAX - 1;
    static constexpr std::size_t proseRuns = 5; // the scripts a blank's run can be
    // The column of every character that is not simple: slow in each row.
    static constexpr int proseNone = int(plainStride) - 1;
    void MeasureProsePair(std::size_t row, int second) const;
    mutable std::vector<ProsePair> prose_;
    // The glyph of the character a byte leads, by that byte and the next
    // (the next one's bits taken only where the first leads two), or
    // proseNone.
    mutable std::vector<std::int16_t> twoBytes_;
    // By glyph: the row of a blank after it, that of its run.
    mutable std::array<std::uint32_t, plainStride> blankRows_{};
    // The same for a line whose first word is wider than the line; unless
    // known, only once it finds that word wider (-1 if it does not). It
    // takes the line up at a cluster at, the clusters before it summing to
    // sum and fitting; script is the run before at.
    ByteOffset AnywhereLine(const char *text, ByteOffset from, ByteOffset at, std::int64_t sum,
                            ByteOffset end, int &script, bool known) const;
    // The same for a line that starts inside a word, once that word is
    // found wider than the line; -1 where FastLine must say. It takes the
    // line up at a character at as AnywhereLine does.
    ByteOffset InWordLine(const char *text, ByteOffset from, ByteOffset at, std::int64_t sum,
                          ByteOffset end, int &script) const;
    // InWordLine's state, which PlainSteps carries on while it can.
    struct Steps
    {
        ByteOffset at;
        int length;
        int current;
        std::int64_t sum;
        int runBefore;
        int run;
        ByteOffset previousAt;
        std::int64_t previousSum;
        int previousRun;
    };
    void PlainSteps(const char *text, ByteOffset end, Steps &steps) const;
    bool ReadCluster(const char *text, ByteOffset at, ByteOffset end, int &script,
                     Cluster &cluster) const;
    void Append(Chars &chars, int index) const;
    Chars Joined(const Chars &first, const Chars &second) const;
    QString TextOf(const Chars &chars) const;
    // What Qt's shaping gives a few simple characters.
    Fixed Width(const Chars &chars) const;
    // The index of the simple character at, or -1; its length in bytes.
    int Decode(const char *text, ByteOffset at, int &length) const;
    // The line starts QTextLayout gives over a window from a line start; the
    // ones it can vouch for.
    void WindowLines(QByteArrayView text, ByteOffset from, ByteOffset end, bool rightToLeft,
                     std::vector<ByteOffset> &starts) const;
    const Pair &MeasurePair(int first, int second) const;
    // What the pair is to InWordLine's plain steps, once its kerning is known.
    void SetPlain(int first, int second, Fixed kern, bool ligature) const;
    const Pair &PairOf(int first, int second) const { return MeasurePair(first, second); }
    // The kerning of a pair, or, for a ligature, what the pair says.
    Fixed Kern(int first, int second, bool &ligature) const
    {
        const std::int16_t kern = kerns_[std::size_t(first) * points_.size() + std::size_t(second)];
        if (kern != kernSlow) {
            ligature = false;
            return kern;
        }
        const Pair &pair = MeasurePair(first, second);
        ligature = pair.ligature;
        return pair.kern;
    }
    Measured Ligatures(const Chars &context, const Chars &chain) const;
    Fixed Advance(const QString &text) const;

    QFont font_;
    Fixed width_ = 100 * 64;
    qreal widthReal_ = 100;
    // The font's simple glyphs, measured once per font when first needed.
    void MeasureFont() const;
    mutable bool measured_ = false;
    // By code point, every one two bytes of UTF-8 can hold.
    mutable std::array<std::int16_t, 0x800> index_{};
    mutable std::vector<char32_t> points_; // the simple code points by index
    mutable std::vector<Glyph> glyphs_;
    mutable std::vector<Pair> pairs_;
    static constexpr std::int16_t kernSlow = INT16_MIN;
    mutable std::vector<std::int16_t> kerns_;
    // By first * plainStride + second: the simple characters are fewer.
    mutable std::vector<Plain> plain_;
    mutable std::array<std::uint8_t, plainStride> scripts_{}; // by index
    // By a UTF-8 lead byte: the code point's bits it holds (0x7ff, none
    // simple, for one that leads no simple character) and, high, a mask
    // of the next byte's that it takes.
    mutable std::array<std::uint32_t, 256> leads_{};
    mutable Kept<Measured> ligatures_;
    mutable Kept<Fixed> widths_;
    mutable QHash<QString, Measured> longLigatures_;
    mutable QHash<QString, Fixed> longWidths_;
    // Lines of ideographs, kana and Hangul.
    MemoCjk cjk_;
    // The words of the scripts with blanks between words measured whole.
    MemoWords words_;
};
