// Hard because a far jump in 35 M characters of Chinese or Japanese, or in
// 42 M of Korean prose, may take 0.5 s: see MemoCjk.h.
#include "MemoCjk.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace {

// The small kana, which Qt's line breaker does not break before.
bool SmallKana(char32_t point)
{
    switch (point) {
    case 0x3041:
    case 0x3043:
    case 0x3045:
    case 0x3047:
    case 0x3049:
    case 0x3063:
    case 0x3083:
    case 0x3085:
    case 0x3087:
    case 0x308e:
    case 0x3095:
    case 0x3096:
    case 0x30a1:
    case 0x30a3:
    case 0x30a5:
    case 0x30a7:
    case 0x30a9:
    case 0x30c3:
    case 0x30e3:
    case 0x30e5:
    case 0x30e7:
    case 0x30ee:
    case 0x30f5:
    case 0x30f6:
        return true;
    default:
        return false;
    }
}

// Reading OpenType tables, big-endian, every read inside the table.
class Table
{
public:
    explicit Table(QByteArray bytes) : bytes_(std::move(bytes)) {}
    bool Has(qsizetype at, qsizetype size) const
    {
        return at >= 0 && size >= 0 && at + size <= bytes_.size();
    }
    // -1 past the end.
    int U16(qsizetype at) const
    {
        if (!Has(at, 2)) {
            return -1;
        }
        return (static_cast<unsigned char>(bytes_[at]) << 8) |
               static_cast<unsigned char>(bytes_[at + 1]);
    }
    qint64 U32(qsizetype at) const
    {
        const int high = U16(at);
        const int low = U16(at + 2);
        return high < 0 || low < 0 ? -1 : (qint64(high) << 16) | low;
    }
    bool Empty() const { return bytes_.isEmpty(); }

private:
    QByteArray bytes_;
};

// Marks the glyphs of the coverage table at offset; false if it is not one.
bool Cover(const Table &table, qsizetype at, std::vector<bool> &glyphs)
{
    const int format = table.U16(at);
    const int count = table.U16(at + 2);
    if (count < 0) {
        return false;
    }
    if (format == 1) {
        for (qsizetype i = 0; i < count; ++i) {
            const int glyph = table.U16(at + 4 + 2 * i);
            if (glyph < 0) {
                return false;
            }
            glyphs[std::size_t(glyph)] = true;
        }
        return true;
    }
    if (format == 2) {
        for (qsizetype i = 0; i < count; ++i) {
            const int first = table.U16(at + 4 + 6 * i);
            const int last = table.U16(at + 6 + 6 * i);
            if (first < 0 || last < 0) {
                return false;
            }
            for (int glyph = first; glyph <= last; ++glyph) {
                glyphs[std::size_t(glyph)] = true;
            }
        }
        return true;
    }
    return false;
}

// Marks the glyphs any lookup of a GSUB or GPOS table may change or move:
// those of every coverage table its subtables hold. Contextual lookups
// change glyphs through lookups of the same list, whose coverage holds
// them; a pair's second glyph is moved only with a first that is marked.
// False where the table holds something not read here.
bool CoverLookups(const Table &table, bool positioning, std::vector<bool> &glyphs)
{
    if (table.Empty()) {
        return true;
    }
    const int list = table.U16(8);
    const int lookups = table.U16(list);
    if (list <= 0 || lookups < 0) {
        return false;
    }
    const int extension = positioning ? 9 : 7;
    const int context = positioning ? 7 : 5;
    const int chained = positioning ? 8 : 6;
    for (qsizetype i = 0; i < lookups; ++i) {
        const int offset = table.U16(list + 2 + 2 * i);
        if (offset < 0) {
            return false;
        }
        const qsizetype lookup = list + offset;
        const int lookupType = table.U16(lookup);
        const int subtables = table.U16(lookup + 4);
        if (subtables < 0) {
            return false;
        }
        for (qsizetype j = 0; j < subtables; ++j) {
            const int subOffset = table.U16(lookup + 6 + 2 * j);
            if (subOffset < 0) {
                return false;
            }
            qsizetype sub = lookup + subOffset;
            int type = lookupType;
            if (type == extension) {
                type = table.U16(sub + 2);
                const qint64 far = table.U32(sub + 4);
                if (far < 0) {
                    return false;
                }
                sub += qsizetype(far);
            }
            const int format = table.U16(sub);
            // Offsets to coverage tables from the subtable, at given places.
            const auto coverAt = [&](qsizetype place) {
                const int coverage = table.U16(place);
                return coverage > 0 && Cover(table, sub + coverage, glyphs);
            };
            // A count, then as many offsets to coverage tables; the place
            // after them.
            const auto coverArray = [&](qsizetype place) -> qsizetype {
                const int count = table.U16(place);
                if (count < 0) {
                    return -1;
                }
                for (qsizetype k = 0; k < count; ++k) {
                    if (!coverAt(place + 2 + 2 * k)) {
                        return -1;
                    }
                }
                return place + 2 + 2 * qsizetype(count);
            };
            if (type == context && format == 3) {
                // glyphCount, lookupCount, then the coverages.
                const int count = table.U16(sub + 2);
                for (qsizetype k = 0; k < count; ++k) {
                    if (!coverAt(sub + 6 + 2 * k)) {
                        return false;
                    }
                }
                if (count < 0) {
                    return false;
                }
            } else if (type == chained && format == 3) {
                // Backtrack, input and lookahead coverages.
                qsizetype place = sub + 2;
                for (qsizetype k = 0; k < 3 && place >= 0; ++k) {
                    place = coverArray(place);
                }
                if (place < 0) {
                    return false;
                }
            } else if (type >= 1 && type <= chained && format >= 1 && format <= 3) {
                if (!coverAt(sub + 2)) {
                    return false;
                }
                // Mark attachment: the marks', then the bases' coverage.
                if (positioning && type >= 4 && type <= 6 && !coverAt(sub + 4)) {
                    return false;
                }
            } else if (!positioning && type == 8 && format == 1) {
                if (!coverAt(sub + 2)) {
                    return false;
                }
            } else {
                return false;
            }
        }
    }
    return true;
}

// Marks both glyphs of every pair of an old kerning table.
bool CoverKerning(const Table &table, std::vector<bool> &glyphs)
{
    if (table.Empty()) {
        return true;
    }
    const int version = table.U16(0);
    const int subtables = table.U16(2);
    if (version != 0 || subtables < 0) {
        return false;
    }
    qsizetype sub = 4;
    for (qsizetype i = 0; i < subtables; ++i) {
        const int length = table.U16(sub + 2);
        const int coverage = table.U16(sub + 4);
        const int pairs = table.U16(sub + 6);
        if (length < 0 || coverage < 0 || (coverage >> 8) != 0 || pairs < 0) {
            return false;
        }
        for (qsizetype k = 0; k < pairs; ++k) {
            const int left = table.U16(sub + 14 + 6 * k);
            const int right = table.U16(sub + 16 + 6 * k);
            if (left < 0 || right < 0) {
                return false;
            }
            glyphs[std::size_t(left)] = true;
            glyphs[std::size_t(right)] = true;
        }
        sub += length;
    }
    return true;
}

// The code point that ends before offset, decoded from the valid UTF-8 of
// one to four bytes after paragraph, and where it starts; -1 if none.
char32_t PointBefore(const char *text, ByteOffset paragraph, ByteOffset offset, ByteOffset &start)
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    start = offset - 1;
    while (start > paragraph && start > offset - 4 && (bytes[start] & 0xc0) == 0x80) {
        --start;
    }
    const auto length = int(offset - start);
    const unsigned lead = bytes[start];
    const int expected = lead < 0x80    ? 1
                         : lead >= 0xf0 ? 4
                         : lead >= 0xe0 ? 3
                         : lead >= 0xc0 ? 2
                                        : 0;
    if (start < paragraph || length != expected) {
        return char32_t(-1);
    }
    char32_t point = length == 1 ? lead : lead & (0x7fU >> length);
    for (ByteOffset at = start + 1; at < offset; ++at) {
        point = (point << 6) | (bytes[at] & 0x3fU);
    }
    return point;
}

// The code point of a three-byte character at at, or -1 for anything else
// (or one cut by end).
inline char32_t ThreeBytePoint(const unsigned char *bytes, ByteOffset at, ByteOffset end)
{
    if (at + 3 > end || (bytes[at] & 0xf0) != 0xe0 || (bytes[at + 1] & 0xc0) != 0x80 ||
        (bytes[at + 2] & 0xc0) != 0x80) {
        return char32_t(-1);
    }
    return (char32_t(bytes[at] & 0x0f) << 12) | (char32_t(bytes[at + 1] & 0x3f) << 6) |
           (bytes[at + 2] & 0x3f);
}

} // namespace

MemoCjk::Kind MemoCjk::KindOf(char32_t point)
{
    if (point == 0x20) {
        return Kind::Blank;
    }
    if ((point >= 0x4e00 && point <= 0x9fff) || (point >= 0x3400 && point <= 0x4dbf) ||
        (point >= 0xf900 && point <= 0xfaff)) {
        return Kind::Ideograph;
    }
    if (point >= 0xac00 && point <= 0xd7a3) {
        return Kind::Hangul;
    }
    if (point >= 0x3041 && point <= 0x30ff) {
        // Kana; the voiced marks and iteration marks, the prolonged sound
        // mark and the middle dot hold to the character before them.
        if (SmallKana(point) || (point >= 0x309b && point <= 0x309e) || point == 0x30a0 ||
            (point >= 0x30fb && point <= 0x30fe)) {
            return Kind::NoBreakBefore;
        }
        return point == 0x3097 || point == 0x3098 || point == 0x3099 || point == 0x309a
                   ? Kind::Other // unassigned, and the combining voiced marks
                   : Kind::Ideograph;
    }
    if (point >= 0x3001 && point <= 0x3034) {
        // CJK symbols and punctuation: brackets open and close in turn.
        if ((point >= 0x3008 && point <= 0x3011) || (point >= 0x3014 && point <= 0x301b)) {
            return point % 2 == 0 ? Kind::NoBreakAfter : Kind::NoBreakBefore;
        }
        switch (point) {
        case 0x3001:
        case 0x3002:
        case 0x3005:
        case 0x301c:
        case 0x301e:
        case 0x301f:
            return Kind::NoBreakBefore;
        case 0x301d:
            return Kind::NoBreakAfter;
        case 0x3004: // a symbol that breaks as letters do
            return Kind::Other;
        default:
            // The combining tone marks, and the wave dash's neighbours that
            // break as letters do.
            return (point >= 0x302a && point <= 0x302f) ? Kind::Other : Kind::Ideograph;
        }
    }
    if (point >= 0xff01 && point <= 0xff60) {
        // Fullwidth forms: letters, digits and symbols break as ideographs;
        // not the currency signs, which hold to numbers.
        switch (point) {
        case 0xff04:
        case 0xff05:
            return Kind::Other;
        case 0xff08:
        case 0xff3b:
        case 0xff5b:
        case 0xff5f:
            return Kind::NoBreakAfter;
        case 0xff01:
        case 0xff09:
        case 0xff0c:
        case 0xff0e:
        case 0xff1a:
        case 0xff1b:
        case 0xff1f:
        case 0xff3d:
        case 0xff5d:
        case 0xff60:
            return Kind::NoBreakBefore;
        default:
            return Kind::Ideograph;
        }
    }
    return Kind::Other;
}

void MemoCjk::SetFont(const QFont &font)
{
    font_ = font;
    // Measured again on first use, as MemoWrap measures its glyphs.
    points_.clear();
    engines_.clear();
}

std::uint8_t MemoCjk::EngineOf(const QRawFont &font) const
{
    // Runs of different scripts draw with engines of their own, the same
    // font at the same size shaping alike.
    for (std::size_t i = 0; i < engines_.size(); ++i) {
        const QRawFont &known = engines_[i].font;
        if (known == font ||
            (known.familyName() == font.familyName() && known.styleName() == font.styleName() &&
             known.pixelSize() == font.pixelSize() && known.weight() == font.weight() &&
             known.style() == font.style())) {
            return std::uint8_t(i);
        }
    }
    if (engines_.size() >= noEngine) {
        return noEngine;
    }
    Engine engine;
    engine.font = font;
    engine.positioned.assign(0x10000, false);
    // Tables whose shaping this does not read make every glyph shaped.
    for (const char *tag : {"morx", "mort", "kerx", "trak"}) {
        if (!font.fontTable(tag).isEmpty()) {
            engine.shapesAll = true;
        }
    }
    engine.shapesAll = engine.shapesAll ||
                       !CoverLookups(Table(font.fontTable("GSUB")), false, engine.positioned) ||
                       !CoverLookups(Table(font.fontTable("GPOS")), true, engine.positioned) ||
                       !CoverKerning(Table(font.fontTable("kern")), engine.positioned);
    engines_.push_back(std::move(engine));
    return std::uint8_t(engines_.size() - 1);
}

MemoCjk::Shaped MemoCjk::Shape(const QString &text) const
{
    QTextLayout layout(text, font_);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    Shaped shaped;
    // One glyph for each character, or their neighbours may shape them in
    // ways not known here.
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : runs) {
        glyphs += run.glyphIndexes().size();
    }
    if (runs.isEmpty() || glyphs != text.size()) {
        return shaped;
    }
    // The last glyph is the last character's, whatever order the runs take.
    const QGlyphRun *last = &runs[0];
    for (const QGlyphRun &run : runs) {
        if (run.positions().last().x() > last->positions().last().x()) {
            last = &run;
        }
    }
    shaped.engine = EngineOf(last->rawFont());
    shaped.glyph = last->glyphIndexes().last();
    const qreal x = last->positions().last().x();
    shaped.advance = std::int32_t(qRound((line.horizontalAdvance() - x) * 64));
    shaped.natural = std::int32_t(qRound((line.naturalTextWidth() - x) * 64));
    return shaped;
}

const MemoCjk::Point &MemoCjk::Measure(char32_t point) const
{
    if (points_.empty()) {
        points_.resize(0x10000);
    }
    Point &measured = points_[point];
    if (measured.measured) {
        return measured;
    }
    measured.measured = true;
    measured.kind = KindOf(point);
    if (point == 0x20) {
        MeasureBlank(measured);
        return measured;
    }
    const QChar unit = QChar(char16_t(point));
    const Shaped alone = Shape(QString(unit));
    if (alone.engine == noEngine) {
        return measured;
    }
    const Engine &engine = engines_[alone.engine];
    measured.engine = alone.engine;
    measured.positioned = engine.shapesAll || engine.positioned[alone.glyph];
    measured.advance = alone.advance;
    measured.overhang = std::max(0, alone.natural - alone.advance);
    measured.summed = measured.kind != Kind::Other && !measured.positioned && alone.advance > 0;
    const QChar::Script script = unit.script();
    measured.common = script == QChar::Script_Common || script == QChar::Script_Inherited;
    // Of the scripts whose runs are told apart here, and assigned.
    measured.summed = measured.summed && unit.category() != QChar::Other_NotAssigned &&
                      (measured.common || script == QChar::Script_Han ||
                       script == QChar::Script_Hiragana || script == QChar::Script_Katakana ||
                       script == QChar::Script_Hangul || script == QChar::Script_Latin);
    // Qt picks the font that draws a character of no script by the run it
    // is in: summed only if every run of the characters summed here gives
    // it the same. Any other's run is its own, where only an overhang is
    // weighed in a line.
    constexpr char16_t ideograph = u'\u4e2d';
    for (const char16_t context : {ideograph, u'\u3042', u'\u30a2', u'\uac00', u'\uff41'}) {
        if (!measured.summed ||
            (!measured.common && (context != ideograph || measured.overhang == 0))) {
            break;
        }
        const QString text = QString(QChar(ideograph)) + QChar(context) + unit;
        measured.summed = Shape(text) == alone &&
                          (measured.overhang == 0 || HoldsOverhang(text, measured.overhang));
    }
    return measured;
}

void MemoCjk::MeasureBlank(Point &blank) const
{
    // Taken between Hangul syllables only, where it is of their run, whose
    // fonts Qt picks by their script, not the one it has alone: measured
    // between two of them, which must keep the advances they have alone.
    // Where its font is not theirs Qt shapes it apart, alone; where it is,
    // the line weighs whether that font may move it with them.
    constexpr char16_t syllable = u'\uac00';
    const Point &hangul = Measure(syllable);
    QTextLayout layout(QString(QChar(syllable)) + QLatin1Char(' ') + QChar(syllable), font_);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    struct Glyph
    {
        qreal x;
        std::uint8_t engine;
        std::uint32_t index;
    };
    std::vector<Glyph> glyphs;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const std::uint8_t engine = EngineOf(run.rawFont());
        for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
            glyphs.push_back({run.positions()[i].x(), engine, run.glyphIndexes()[i]});
        }
    }
    if (!hangul.summed || glyphs.size() != 3) {
        return;
    }
    std::sort(glyphs.begin(), glyphs.end(),
              [](const Glyph &a, const Glyph &b) { return a.x < b.x; });
    blank.engine = glyphs[1].engine;
    if (blank.engine == noEngine || glyphs[0].engine != hangul.engine ||
        glyphs[2].engine != hangul.engine) {
        return;
    }
    const Engine &engine = engines_[blank.engine];
    blank.positioned = engine.shapesAll || engine.positioned[glyphs[1].index];
    blank.advance = std::int32_t(qRound((glyphs[2].x - glyphs[1].x) * 64));
    blank.common = true;
    blank.summed =
        blank.advance > 0 && std::int32_t(qRound(glyphs[1].x * 64)) == hangul.advance &&
        std::int32_t(qRound(line.horizontalAdvance() * 64)) == 2 * hangul.advance + blank.advance;
}

bool MemoCjk::HoldsOverhang(const QString &text, std::int32_t overhang) const
{
    // Qt's line breaker weighs a word with its last glyph's overhang only
    // where the font's least right bearing says a glyph may overhang that
    // far. Lines as wide as the text with the overhang, and one 26.6 unit
    // less: the first holds the text, the second breaks before its last
    // word.
    const auto lines = [&](qreal width) {
        QTextLayout layout(text, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
        }
        layout.endLayout();
        return layout.lineCount();
    };
    QTextLayout whole(text, font_);
    whole.beginLayout();
    QTextLine line = whole.createLine();
    line.setLineWidth(1e6);
    whole.endLayout();
    const auto full = std::int32_t(qRound(line.horizontalAdvance() * 64)) + overhang;
    return lines(full / 64.0) == 1 && lines((full - 1) / 64.0) == 2;
}

bool MemoCjk::RunKnown(const char *text, ByteOffset paragraph, ByteOffset offset)
{
    ByteOffset at = offset;
    while (at > paragraph) {
        ByteOffset start = 0;
        const char32_t point = PointBefore(text, paragraph, at, start);
        if (point > 0x10ffff) {
            return false;
        }
        switch (QChar::script(point)) {
        case QChar::Script_Common:
        case QChar::Script_Inherited:
            at = start;
            continue;
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Latin:
            return true;
        default:
            return false;
        }
    }
    // At the paragraph's start the run takes the script of what follows.
    return false;
}

bool MemoCjk::ShapesWith(const char *text, ByteOffset paragraph, ByteOffset offset,
                         const Point &first) const
{
    if (offset <= paragraph) {
        return false;
    }
    ByteOffset start = 0;
    const char32_t point = PointBefore(text, paragraph, offset, start);
    if (point > 0xffff) {
        return true; // beyond the plane kept, or not UTF-8
    }
    const Point &previous = points_[point].measured ? points_[point] : Measure(point);
    return previous.engine == noEngine || (previous.engine == first.engine && previous.positioned);
}

std::int32_t MemoCjk::BlankAdvance(const unsigned char *bytes, ByteOffset at, ByteOffset end,
                                   const Point &before) const
{
    // The syllable after the blank is read here, so that the loop weighs
    // nothing more for a blank.
    const char32_t after = ThreeBytePoint(bytes, at + 1, end);
    if (after == char32_t(-1)) {
        return -1;
    }
    const Point &syllable = points_[after].measured ? points_[after] : Measure(after);
    const Point &blank = points_[0x20].measured ? points_[0x20] : Measure(0x20);
    if (!blank.summed || syllable.kind != Kind::Hangul ||
        (blank.positioned && (blank.engine == before.engine || blank.engine == syllable.engine))) {
        return -1;
    }
    return blank.advance;
}

ByteOffset MemoCjk::Line(const char *text, ByteOffset paragraph, ByteOffset from, ByteOffset end,
                         std::int32_t width) const
{
    return Sum(text, paragraph, from, from, end, width, 0);
}

ByteOffset MemoCjk::After(const char *text, ByteOffset paragraph, ByteOffset from, ByteOffset start,
                          ByteOffset end, std::int32_t width, std::int64_t line) const
{
    return Sum(text, paragraph, from, start, end, width, line);
}

ByteOffset MemoCjk::Sum(const char *text, ByteOffset paragraph, ByteOffset from, ByteOffset start,
                        ByteOffset end, std::int32_t width, std::int64_t line) const
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    // Qt's line breaker, over words that end where it may break: a word
    // goes on the line if the line with it fits, the line's first word
    // always. A word is weighed with its last glyph's overhang, and with
    // the blanks before it, never with those after it, which hang past the
    // line's end. Korean breaks at its blanks only: a blank is taken
    // between two Hangul syllables, and a Hangul word wider than the line
    // is broken between syllables, as many on the line as fit.
    std::int64_t word = 0;
    std::int32_t overhang = 0;
    ByteOffset wordStart = start;
    // After a blank Qt breaks before the syllable, as between an ideograph
    // and one: the empty word weighed there changes nothing.
    Kind before = start == from ? Kind::Other : Kind::Ideograph;
    const Point *point = nullptr;
    for (ByteOffset at = start; at < end; at += 3) {
        const char32_t code = ThreeBytePoint(bytes, at, end);
        if (code == char32_t(-1)) {
            if (bytes[at] != ' ' || before != Kind::Hangul || at + 1 >= end) {
                return -1;
            }
            const std::int32_t blank = BlankAdvance(bytes, at, end, *point);
            if (blank < 0) {
                return -1;
            }
            if (wordStart > from && line + word + overhang > width) {
                return wordStart;
            }
            return After(text, paragraph, from, at + 1, end, width, line + word + blank);
        }
        point = points_.empty() || !points_[code].measured ? &Measure(code) : &points_[code];
        if (!point->summed) {
            return -1;
        }
        if (at == from) {
            // The glyph before the line's, if their font shapes them
            // together; the run a character of no script carries on.
            if (ShapesWith(text, paragraph, from, *point) ||
                (point->common && !RunKnown(text, paragraph, from))) {
                return -1;
            }
        } else if (Breaks(before, point->kind)) {
            if (wordStart > from && line + word + overhang > width) {
                return wordStart;
            }
            if (word + overhang > width) {
                return -1;
            }
            line += word;
            word = 0;
            wordStart = at;
        } else if (wordStart == from && word + point->advance + point->overhang > width &&
                   point->kind == Kind::Hangul && before == Kind::Hangul) {
            // The line's first word is wider than the line: Qt breaks it
            // between the syllables, after the last that fits.
            return overhang == 0 && point->overhang == 0 ? at : -1;
        }
        word += point->advance;
        overhang = point->overhang;
        if (line + word > width + slack) {
            return wordStart > from ? wordStart : -1;
        }
        before = point->kind;
    }
    if (wordStart > from && line + word + overhang > width) {
        return wordStart;
    }
    return word + overhang > width ? -1 : end;
}
