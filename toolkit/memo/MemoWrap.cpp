// Hard because a far jump in a 64 M-character paragraph may take 0.5 s: see
// MemoWrap.h.
#include "MemoWrap.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QStringDecoder>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Line starts this close to a window's end are not vouched for: whether a
// line may break there depends on a few characters after it.
constexpr int guardUnits = 64;
// 26.6 units: 64 px.
constexpr std::int64_t slack = 64 * 64;

// Scripts as the fast measure tells them apart: Qt shapes a run of one script
// as one item, kerning only inside it, and common characters (digits,
// blanks) take the script of the run before them.
constexpr std::uint8_t common = 0;
constexpr std::uint8_t latin = 1;
constexpr std::uint8_t cyrillic = 2;
constexpr std::uint8_t greek = 3;
constexpr std::uint8_t other = 4;

bool Simple(char32_t point)
{
    return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z') ||
           (point >= '0' && point <= '9') || point == ' ' ||
           (point >= 0xc0 && point <= 0xff && point != 0xd7 && point != 0xf7) ||
           // Greek letters, not its marks and punctuation.
           point == 0x386 || (point >= 0x388 && point <= 0x38a) || point == 0x38c ||
           (point >= 0x38e && point <= 0x3a1) || (point >= 0x3a3 && point <= 0x3ce) ||
           (point >= 0x400 && point <= 0x45f);
}

std::uint8_t ScriptOf(char32_t point)
{
    switch (QChar::script(point)) {
    case QChar::Script_Common:
    case QChar::Script_Inherited:
        return common;
    case QChar::Script_Latin:
        return latin;
    case QChar::Script_Cyrillic:
        return cyrillic;
    case QChar::Script_Greek:
        return greek;
    default:
        return other;
    }
}

// Whether a character of script next joins the run of script run, which it
// then carries on.
bool SameItem(int &run, std::uint8_t next)
{
    if (next == common) {
        return true;
    }
    if (run == common) {
        run = next;
        return true;
    }
    if (run == next) {
        return true;
    }
    run = next;
    return false;
}

// The script the run at offset carries on: that of the last character before
// it with a script of its own.
int ScriptBefore(QByteArrayView text, ByteOffset paragraph, ByteOffset offset)
{
    const ByteOffset stop = std::max(paragraph, offset - 4096);
    ByteOffset at = offset;
    while (at > stop) {
        ByteOffset start = at - 1;
        while (start > stop && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
            --start;
        }
        const QString point = QString::fromUtf8(text.sliced(start, at - start));
        const std::uint8_t script = point.isEmpty()
                                        ? common
                                        : ScriptOf(point.size() > 1 && point[0].isHighSurrogate()
                                                       ? QChar::surrogateToUcs4(point[0], point[1])
                                                       : point[0].unicode());
        if (script != common) {
            return script;
        }
        at = start;
    }
    return common;
}

// Whether the character at offset is of no script of its own.
bool CommonAt(QByteArrayView text, ByteOffset offset)
{
    const QString point =
        QString::fromUtf8(text.sliced(offset, std::min<qsizetype>(text.size() - offset, 4)));
    const QChar::Script script = point.isEmpty() ? QChar::Script_Common : point[0].script();
    return script == QChar::Script_Common || script == QChar::Script_Inherited;
}

QTextLine LayOne(QTextLayout &layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

// The character starts of the 32 bytes at bytes as one mask, bit i for byte
// i: a byte starts a character unless it is 10xxxxxx, and the high bit of
// each such byte is gathered into the byte's bit.
std::uint32_t CharacterStarts(const unsigned char *bytes)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::big) {
            word = __builtin_bswap64(word);
        }
        const std::uint64_t starts = ~(word & ~(word << 1)) >> 7 & 0x0101010101010101ULL;
        mask |= std::uint32_t(starts * 0x0102040810204080ULL >> 56) << (8 * i);
    }
    return mask;
}

} // namespace

template <typename Value> const Value *MemoWrap::Kept<Value>::Find(std::uint64_t key) const
{
    if (keys_.empty()) {
        return nullptr;
    }
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t at = std::size_t(key * 0x9e3779b97f4a7c15ULL >> 40) & mask;;
         at = (at + 1) & mask) {
        if (keys_[at] == key) {
            return &values_[at];
        }
        if (keys_[at] == 0) {
            return nullptr;
        }
    }
}

template <typename Value>
const Value &MemoWrap::Kept<Value>::Insert(std::uint64_t key, const Value &value)
{
    if ((size_ + 1) * 2 > keys_.size()) {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<Value> values = std::move(values_);
        keys_.assign(std::max<std::size_t>(64, keys.size() * 2), 0);
        values_.assign(keys_.size(), Value());
        size_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != 0) {
                Insert(keys[i], values[i]);
            }
        }
    }
    const std::size_t mask = keys_.size() - 1;
    std::size_t at = std::size_t(key * 0x9e3779b97f4a7c15ULL >> 40) & mask;
    while (keys_[at] != 0 && keys_[at] != key) {
        at = (at + 1) & mask;
    }
    if (keys_[at] == 0) {
        keys_[at] = key;
        ++size_;
    }
    values_[at] = value;
    return values_[at];
}

template <typename Value> void MemoWrap::Kept<Value>::Clear()
{
    keys_.clear();
    values_.clear();
    size_ = 0;
}

void MemoWrap::Append(Chars &chars, int index) const
{
    if (chars.count < keyChars) {
        chars.key |= std::uint64_t(index + 1) << (keyBits * chars.count);
    } else {
        if (chars.count == keyChars) {
            chars.text = TextOf(chars);
        }
        chars.text += QChar(points_[std::size_t(index)]);
    }
    ++chars.count;
}

MemoWrap::Chars MemoWrap::Joined(const Chars &first, const Chars &second) const
{
    Chars joined = first;
    for (int i = 0; i < std::min(second.count, keyChars); ++i) {
        Append(joined, int((second.key >> (keyBits * i)) & keyMask) - 1);
    }
    for (qsizetype i = keyChars; i < second.text.size(); ++i) {
        Append(joined, index_[second.text[i].unicode()]);
    }
    return joined;
}

QString MemoWrap::TextOf(const Chars &chars) const
{
    if (chars.count > keyChars) {
        return chars.text;
    }
    QString text;
    for (int i = 0; i < chars.count; ++i) {
        text += QChar(points_[std::size_t((chars.key >> (keyBits * i)) & keyMask) - 1]);
    }
    return text;
}

MemoWrap::MemoWrap()
{
    index_.fill(-1);
}

void MemoWrap::SetFont(const QFont &font)
{
    font_ = font;
    cjk_.SetFont(font);
    words_.SetFont(font);
    // Measured when a long paragraph is first walked, not here: the window
    // sets its font at start-up, and most texts never need the measure.
    measured_ = false;
}

void MemoWrap::MeasureFont() const
{
    measured_ = true;
    index_.fill(-1);
    points_.clear();
    glyphs_.clear();
    const QFontMetricsF metrics(font_);
    for (char32_t point = 0; point < simpleLimit; ++point) {
        if (!Simple(point) || !metrics.inFont(QChar(point))) {
            continue;
        }
        const QString text = QString(QChar(point));
        QTextLayout layout(text, font_);
        const QTextLine line = LayOne(layout);
        // One glyph of the font itself, or the measure cannot stand for Qt's.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1) {
            continue;
        }
        Glyph glyph;
        glyph.advance = Fixed(qRound(line.horizontalAdvance() * 64));
        glyph.overhang = std::max(0, Fixed(qRound(line.naturalTextWidth() * 64)) - glyph.advance);
        glyph.script = ScriptOf(point);
        glyph.space = point == ' ';
        index_[point] = std::int16_t(points_.size());
        points_.push_back(point);
        glyphs_.push_back(glyph);
    }
    pairs_.assign(points_.size() * points_.size(), Pair());
    kerns_.assign(points_.size() * points_.size(), kernSlow);
    plain_.assign(points_.size() <= plainStride ? plainStride * plainStride : 0, Plain());
    for (std::size_t glyph = 0; glyph < glyphs_.size() && glyph < plainStride; ++glyph) {
        scripts_[glyph] = glyphs_[glyph].script;
    }
    for (unsigned lead = 0; lead < 256; ++lead) {
        leads_[lead] = lead < 0x80             ? lead
                       : (lead & 0xe0) == 0xc0 ? ((lead & 0x1f) << 6) | (0x3fU << 16)
                                               : 0x7ffU;
    }
    // Pairs of two runs need no kerning: plain from the start. Those of one
    // run become plain when measured.
    for (std::size_t first = 0; first < points_.size() && !plain_.empty(); ++first) {
        for (std::size_t second = 0; second < points_.size(); ++second) {
            const std::uint8_t script = glyphs_[second].script;
            if (script != common && script != glyphs_[first].script) {
                SetPlain(int(first), int(second), 0, false);
            }
        }
    }
    ligatures_.Clear();
    widths_.Clear();
    const bool prose = !plain_.empty() && points_.size() < std::size_t(proseNone);
    prose_.assign(prose ? (plainStride + proseRuns) * plainStride : 0, ProsePair{proseUnknown, 0});
    for (std::size_t row = 0; row < plainStride + proseRuns && prose; ++row) {
        prose_[row * plainStride + std::size_t(proseNone)].reach = proseSlow;
    }
    for (std::size_t glyph = 0; glyph < plainStride; ++glyph) {
        blankRows_[glyph] = std::uint32_t((plainStride + scripts_[glyph]) * plainStride);
    }
    twoBytes_.assign(prose ? 0x10000 : 0, std::int16_t(proseNone));
    for (std::size_t bytes = 0; bytes < twoBytes_.size(); ++bytes) {
        const std::uint32_t lead = leads_[bytes & 0xff];
        const std::int16_t glyph = index_[(lead & 0xffff) | ((bytes >> 8) & (lead >> 16))];
        twoBytes_[bytes] = glyph < 0 ? std::int16_t(proseNone) : glyph;
    }
    longLigatures_.clear();
    longWidths_.clear();
}

void MemoWrap::SetPlain(int first, int second, Fixed kern, bool ligature) const
{
    const Glyph &glyph = glyphs_[std::size_t(first)];
    if (ligature || glyph.space || glyph.script == common || plain_.empty()) {
        return;
    }
    const std::int64_t advance = std::int64_t(glyph.advance) + kern;
    const std::int64_t reach = advance + glyph.overhang;
    if (advance <= plainSlow || advance > INT16_MAX || reach < INT16_MIN || reach > INT16_MAX) {
        return;
    }
    Plain &plain = plain_[std::size_t(first) * plainStride + std::size_t(second)];
    plain.advance = std::int16_t(advance);
    plain.reach = std::int16_t(reach);
}

void MemoWrap::SetWidth(qreal width)
{
    widthReal_ = width;
    width_ = Fixed(width * 64);
}

MemoWrap::Fixed MemoWrap::Advance(const QString &text) const
{
    QTextLayout layout(text, font_);
    return Fixed(qRound(LayOne(layout).horizontalAdvance() * 64));
}

const MemoWrap::Pair &MemoWrap::MeasurePair(int first, int second) const
{
    const std::size_t at = std::size_t(first) * points_.size() + std::size_t(second);
    Pair &pair = pairs_[at];
    if (pair.kern == unmeasured) {
        QString text;
        text += QChar(points_[std::size_t(first)]);
        text += QChar(points_[std::size_t(second)]);
        QTextLayout layout(text, font_);
        const QTextLine line = LayOne(layout);
        const Fixed advance = Fixed(qRound(line.horizontalAdvance() * 64));
        qsizetype glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            glyphs += run.glyphIndexes().size();
        }
        pair.ligature = glyphs != 2;
        pair.kern =
            advance - glyphs_[std::size_t(first)].advance - glyphs_[std::size_t(second)].advance;
        // The hot path reads a pair of two bytes; a ligature, or a kerning
        // too wide for them, sends it here.
        kerns_[at] = pair.ligature || pair.kern <= kernSlow || pair.kern > INT16_MAX
                         ? kernSlow
                         : std::int16_t(pair.kern);
        const std::uint8_t script = glyphs_[std::size_t(second)].script;
        if (script == common || script == glyphs_[std::size_t(first)].script) {
            SetPlain(first, second, pair.kern, pair.ligature);
        }
    }
    return pair;
}

MemoWrap::Measured MemoWrap::Ligatures(const Chars &context, const Chars &chain) const
{
    // What Qt gives the few characters around ligatures, less what the
    // advances and pairs say; and the overhang of the chain's last glyph.
    const bool packed = context.count <= keyChars;
    if (packed) {
        if (const Measured *found = ligatures_.Find(context.key)) {
            return *found;
        }
    } else {
        const auto found = longLigatures_.constFind(context.text);
        if (found != longLigatures_.cend()) {
            return *found;
        }
    }
    const QString text = TextOf(context);
    Fixed estimate = 0;
    int previous = -1;
    for (const QChar c : text) {
        const int index = index_[c.unicode()];
        estimate += glyphs_[std::size_t(index)].advance;
        if (previous >= 0) {
            estimate += PairOf(previous, index).kern;
        }
        previous = index;
    }
    Measured measured;
    measured.correction = Advance(text) - estimate;
    QTextLayout layout(TextOf(chain), font_);
    const QTextLine line = LayOne(layout);
    measured.overhang = std::max(0, Fixed(qRound(line.naturalTextWidth() * 64)) -
                                        Fixed(qRound(line.horizontalAdvance() * 64)));
    return packed ? ligatures_.Insert(context.key, measured)
                  : *longLigatures_.insert(context.text, measured);
}

inline int MemoWrap::Decode(const char *text, ByteOffset at, int &length) const
{
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
        length = 1;
        return index_[b];
    }
    if ((b & 0xe0) == 0xc0) {
        length = 2;
        const char32_t point =
            (char32_t(b & 0x1f) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3f);
        return index_[point];
    }
    return -1;
}

ByteOffset MemoWrap::FastLine(const char *text, ByteOffset from, ByteOffset end, int &script,
                              const Resume &resume) const
{
    // The sums Qt's line breaker keeps: the line so far, the blanks since its
    // last word, the word being read. Each glyph's advance takes in its
    // kerning with the next glyph of its run, added when that one is read.
    std::int64_t line = 0;
    std::int64_t spaces = 0;
    std::int64_t word = 0;
    Fixed overhang = 0; // the word's last glyph's
    bool first = true;  // no word on the line yet
    ByteOffset wordStart = from;
    int wordScript = script; // the run before the word, for the next line
    int previous = -1;       // the glyph before, on this line
    int beforePrevious = -1; // and the one before it, in the same run
    bool previousSpace = false;
    bool afterWord = false;        // the glyph before is a word measured whole
    ByteOffset ligatureUntil = -1; // the last character of the ligatures measured
    Fixed chainOverhang = 0;
    const auto decode = [&](ByteOffset at, int &length) { return Decode(text, at, length); };
    // A word ends: on the line, or the line ends before it.
    const auto fits = [&]() { return line + spaces + word + overhang <= width_; };
    ByteOffset at = from;
    if (resume.at > from) {
        // As the characters up to a word's start after a blank leave it.
        const int blank = index_[' '];
        at = resume.at;
        line = resume.line;
        spaces = glyphs_[std::size_t(blank)].advance;
        first = false;
        script = resume.script;
        previous = blank;
        beforePrevious = resume.letter;
        previousSpace = true;
    }
    while (at < end) {
        int length = 0;
        const int index = decode(at, length);
        if (index < 0) {
            // A word of the scripts measured whole: a run of its own, which
            // kerns with nothing around it.
            MemoWords::Word whole;
            if (!words_.Measure(text, at, end, std::int64_t(width_) + slack - line - spaces - word,
                                whole)) {
                return -1;
            }
            if (previous < 0 || previousSpace) {
                if (spaces > width_) {
                    return at;
                }
                wordStart = at;
                wordScript = script;
            }
            script = other;
            word += whole.advance;
            if (line + spaces + word > std::int64_t(width_) + slack) {
                script = wordScript;
                return first ? AnywhereLine(text, from, from, 0, end, script, true) : wordStart;
            }
            overhang = whole.overhang;
            beforePrevious = -1;
            previous = 0;
            previousSpace = false;
            afterWord = true;
            at = whole.end;
            continue;
        }
        const Glyph &glyph = glyphs_[std::size_t(index)];
        bool ligatureEnd = false;
        const int scriptBefore = script;
        const bool same = SameItem(script, glyph.script);
        if (script == other && glyph.script == common && (!glyph.space || previousSpace)) {
            // After those scripts' words a digit or a second blank may be
            // of another level and so another run.
            return -1;
        }
        if (previous >= 0 && same && !afterWord) {
            bool ligature = false;
            (previousSpace ? spaces : word) += Kern(previous, index, ligature);
            if (ligature && at > ligatureUntil) {
                if (previousSpace || glyph.space) {
                    return -1;
                }
                // The ligatures' kerning with their neighbours, measured: the
                // glyph before, the chain of ligature pairs, the glyph after.
                Chars chain;
                if (beforePrevious >= 0) {
                    Append(chain, beforePrevious);
                }
                Append(chain, previous);
                Append(chain, index);
                ligatureUntil = at;
                Chars context = chain;
                int last = index;
                int run = script;
                for (ByteOffset ahead = at + length; ahead < end;) {
                    int nextLength = 0;
                    const int next = decode(ahead, nextLength);
                    if (next < 0) {
                        return -1;
                    }
                    if (!SameItem(run, glyphs_[std::size_t(next)].script)) {
                        break;
                    }
                    Append(context, next);
                    if (!PairOf(last, next).ligature) {
                        break;
                    }
                    chain = context;
                    ligatureUntil = ahead;
                    last = next;
                    ahead += nextLength;
                }
                const Measured measured = Ligatures(context, chain);
                word += measured.correction;
                chainOverhang = measured.overhang;
            }
            ligatureEnd = ligature && at == ligatureUntil;
        }
        if (glyph.space) {
            if (previous >= 0 && !previousSpace) {
                // A line's first word with a blank after it is wider than
                // the line by its advance alone, as Qt weighs it: its last
                // glyph's overhang does not break it.
                if (!fits() && (!first || line + spaces + word > width_)) {
                    script = wordScript;
                    return first ? AnywhereLine(text, from, from, 0, end, script, true) : wordStart;
                }
                line += spaces + word;
                spaces = 0;
                word = 0;
                first = false;
            }
            spaces += glyph.advance;
        } else {
            if (previous < 0 || previousSpace) {
                // Blanks wider than the line end it, as Qt drops them.
                if (spaces > width_) {
                    script = scriptBefore;
                    return at;
                }
                wordStart = at;
                wordScript = scriptBefore;
            }
            word += glyph.advance;
            // A word already this far past the line's end does not come back
            // (every glyph here advances more than any kerning takes back).
            if (line + spaces + word > std::int64_t(width_) + slack) {
                script = wordScript;
                return first ? AnywhereLine(text, from, from, 0, end, script, true) : wordStart;
            }
            overhang = ligatureEnd ? chainOverhang : glyph.overhang;
        }
        beforePrevious = same ? previous : -1;
        previous = index;
        previousSpace = glyph.space;
        afterWord = false;
        at += length;
    }
    if (previous >= 0 && !previousSpace && !fits()) {
        script = wordScript;
        return first ? AnywhereLine(text, from, from, 0, end, script, true) : wordStart;
    }
    return end;
}

void MemoWrap::MeasureProsePair(std::size_t row, int second) const
{
    ProsePair &pair = prose_[row * plainStride + std::size_t(second)];
    pair.reach = proseSlow;
    const Glyph &next = glyphs_[std::size_t(second)];
    bool ligature = false;
    if (row >= plainStride) {
        // A blank, then a letter: its kerning only if the letter carries
        // on the run; a blank's advance past the slack could end a line
        // by the blanks alone, which FastLine says.
        if (next.space || next.script == common) {
            return;
        }
        const int blank = index_[' '];
        const Glyph &glyph = glyphs_[std::size_t(blank)];
        const bool joins = next.script == row - plainStride;
        const Fixed kern = joins ? Kern(blank, second, ligature) : 0;
        if (ligature || std::int64_t(glyph.advance) + kern > slack) {
            return;
        }
        pair.advance = glyph.advance + kern;
        pair.reach = INT32_MIN / 2; // a blank never ends the line here
        return;
    }
    const Glyph &glyph = glyphs_[row];
    if (next.script == common && !next.space) {
        return;
    }
    const bool joins = next.space || next.script == glyph.script;
    const Fixed kern = joins ? Kern(int(row), second, ligature) : 0;
    if (ligature) {
        return;
    }
    pair.advance = glyph.advance + kern;
    // FastLine weighs a word with the slack as it goes, and the word with
    // its last glyph's overhang once the blank after it is read: past
    // either, the line ends before the word.
    pair.reach = next.space ? std::max(glyph.advance - Fixed(slack), pair.advance + glyph.overhang)
                            : glyph.advance - Fixed(slack);
}

ByteOffset MemoWrap::SumProse(const unsigned char *bytes, ByteOffset limit,
                              const std::int16_t *twoBytes, const std::uint32_t *blankRows,
                              const ProsePair *pairs, std::int64_t width, int blank, ProseRun &run,
                              int &glyph)
{
    // Nothing here calls out, so that the loop keeps its values in
    // registers; it counts down the room left on the line, comparing and
    // taking each pair's values straight from the table.
    const ProsePair *row = pairs + run.row;
    const ProsePair *blankRow = pairs + run.blankRow;
    std::int64_t room = width - run.sum;
    ByteOffset chunk = run.chunk;
    std::uint64_t starts = run.starts;
    for (;;) {
        const unsigned char *const at = bytes + chunk;
        while (starts != 0) {
            const auto offset = std::size_t(std::countr_zero(starts));
            std::uint16_t two = 0;
            std::memcpy(&two, at + offset, 2);
            if constexpr (std::endian::native == std::endian::big) {
                two = std::uint16_t(two >> 8 | two << 8);
            }
            const int found = twoBytes[two];
            const ProsePair &pair = row[found];
            if (pair.reach > room) {
                run = {std::size_t(row - pairs), std::size_t(blankRow - pairs), width - room, chunk,
                       std::uint32_t(starts)};
                glyph = found;
                return chunk + ByteOffset(offset);
            }
            starts &= starts - 1;
            room -= pair.advance;
            const ProsePair *const own = pairs + std::size_t(found) * plainStride;
            const ProsePair *const ownBlank = pairs + blankRows[found];
            // A blank's row is by the run before it. The selection by
            // conditional moves: a blank comes every few characters, and
            // the branch compilers make of it is mispredicted as often.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            row = own;
            asm("cmpl %[blank], %[found]\n\t"
                "cmove %[blankRow], %[row]\n\t"
                "cmovne %[ownBlank], %[blankRow]"
                : [row] "+&r"(row), [blankRow] "+&r"(blankRow)
                : [found] "r"(found), [blank] "r"(blank), [ownBlank] "r"(ownBlank)
                : "cc");
#else
            const bool space = found == blank;
            row = space ? blankRow : own;
            blankRow = space ? blankRow : ownBlank;
#endif
        }
        chunk += proseChunk;
        if (chunk + proseChunk >= limit) {
            run = {std::size_t(row - pairs), std::size_t(blankRow - pairs), width - room, chunk, 0};
            return -1;
        }
        starts = CharacterStarts(bytes + chunk);
    }
}

ByteOffset MemoWrap::ProseLines(const char *text, ByteOffset from, ByteOffset end, int &script,
                                Resume &resume, const std::function<bool(ByteOffset)> &lineStart,
                                bool &stopped) const
{
    // Short of a chunk before the end, no line is found here (and a glyph
    // is read with the byte after its first).
    if (prose_.empty() || width_ <= slack || end - from <= proseChunk + 2) {
        return from;
    }
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    const std::int16_t *const twoBytes = twoBytes_.data();
    const std::uint8_t *const scripts = scripts_.data();
    const ProsePair *const pairs = prose_.data();
    const auto glyphAt = [bytes, twoBytes](ByteOffset offset) {
        return int(twoBytes[bytes[offset] | unsigned(bytes[offset + 1]) << 8]);
    };
    const auto lengthAt = [bytes](ByteOffset offset) {
        return (bytes[offset] & 0xe0) == 0xc0 ? 2 : 1;
    };
    const int blank = index_[' '];
    const int firstGlyph = glyphAt(from);
    if (firstGlyph == proseNone || blank < 0 || scripts[firstGlyph] == common) {
        return from;
    }
    // The current line's start (a letter), and the last blank on it before
    // a character, or -1 within its first word: where the word the sum is
    // in starts, found again rather than kept on the way.
    ByteOffset line = from;
    const auto blankBefore = [bytes, &line](ByteOffset at) {
        while (--at > line) {
            if (bytes[at] == ' ') {
                return at;
            }
        }
        return ByteOffset(-1);
    };
    ProseRun run{std::size_t(firstGlyph) * plainStride,
                 (plainStride + scripts[firstGlyph]) * plainStride, 0, from + lengthAt(from), 0};
    ByteOffset upTo = run.chunk; // the characters before it are summed
    if (run.chunk + proseChunk < end) {
        run.starts = CharacterStarts(bytes + run.chunk);
        for (;;) {
            int glyph = 0;
            const ByteOffset next =
                SumProse(bytes, end, twoBytes, blankRows_.data(), pairs, width_, blank, run, glyph);
            if (next < 0) {
                upTo = run.chunk;
                break;
            }
            const ProsePair &pair = prose_[run.row + std::size_t(glyph)];
            if (pair.reach == proseUnknown) {
                MeasureProsePair(run.row / plainStride, glyph);
                continue;
            }
            if (pair.reach == proseSlow) {
                upTo = next;
                break;
            }
            const ByteOffset blankAt = blankBefore(next);
            if (blankAt < 0) {
                return line; // the line's first word: FastLine's rules
            }
            // The line ends before the word, which starts the next: its sum
            // so far is that line's, and the glyph is weighed again on it.
            line = blankAt + 1;
            if (!lineStart(line)) {
                stopped = true;
                return line;
            }
            run.sum = 0;
            int previous = glyphAt(line);
            for (ByteOffset at = line + lengthAt(line); at < next; at += lengthAt(at)) {
                const int letter = glyphAt(at);
                run.sum += pairs[std::size_t(previous) * plainStride + std::size_t(letter)].advance;
                previous = letter;
            }
        }
    }
    if (const ByteOffset blankAt = blankBefore(upTo); blankAt > line) {
        // The line's sum up to the blank before the word, summed again here
        // rather than kept on the way, and the letter before that blank.
        const ByteOffset letterAt = blankAt - ((bytes[blankAt - 1] & 0xc0) == 0x80 ? 2 : 1);
        const int letter = glyphAt(letterAt);
        std::int64_t lineSum = 0;
        int previous = glyphAt(line);
        std::size_t runBefore = scripts[previous];
        std::size_t again = std::size_t(previous) * plainStride;
        for (ByteOffset at = line + lengthAt(line); at <= blankAt; at += lengthAt(at)) {
            const int glyph = glyphAt(at);
            lineSum += pairs[again + std::size_t(glyph)].advance;
            runBefore = glyph == blank ? runBefore : scripts[glyph];
            again = (glyph == blank ? plainStride + runBefore : std::size_t(glyph)) * plainStride;
        }
        resume.at = blankAt + 1;
        resume.line = lineSum;
        resume.script = scripts[letter];
        resume.letter = letter;
    }
    if (line > from) {
        // The run before the line: its blank's, that of the letter before it.
        script = scripts[glyphAt(line - 1 - ((bytes[line - 2] & 0xc0) == 0x80 ? 2 : 1))];
    }
    return line;
}

bool MemoWrap::ReadCluster(const char *text, ByteOffset at, ByteOffset end, int &script,
                           Cluster &cluster) const
{
    // A character, or a chain of ligature pairs: what Qt shapes as one
    // cluster and breaks before or after only.
    int length = 0;
    int index = Decode(text, at, length);
    if (index < 0) {
        return false;
    }
    cluster.joins = SameItem(script, glyphs_[std::size_t(index)].script);
    cluster.space = glyphs_[std::size_t(index)].space;
    cluster.first = index;
    cluster.chars = Chars();
    cluster.ligature = false;
    ByteOffset ahead = at + length;
    while (ahead < end) {
        const int next = Decode(text, ahead, length);
        int run = script;
        bool ligature = false;
        if (next < 0 || !SameItem(run, glyphs_[std::size_t(next)].script) ||
            (Kern(index, next, ligature), !ligature)) {
            break;
        }
        script = run;
        if (!cluster.ligature) {
            Append(cluster.chars, index);
        }
        Append(cluster.chars, next);
        cluster.ligature = true;
        index = next;
        ahead += length;
    }
    cluster.end = ahead;
    cluster.last = index;
    cluster.overhang = cluster.ligature ? Ligatures(cluster.chars, cluster.chars).overhang
                                        : glyphs_[std::size_t(index)].overhang;
    return true;
}

MemoWrap::Fixed MemoWrap::Width(const Chars &chars) const
{
    if (chars.count == 1) {
        return glyphs_[std::size_t(chars.key & keyMask) - 1].advance;
    }
    if (chars.count > keyChars) {
        const auto found = longWidths_.constFind(chars.text);
        if (found != longWidths_.cend()) {
            return *found;
        }
        return *longWidths_.insert(chars.text, Advance(chars.text));
    }
    if (const Fixed *found = widths_.Find(chars.key)) {
        return *found;
    }
    return widths_.Insert(chars.key, Advance(TextOf(chars)));
}

ByteOffset MemoWrap::AnywhereLine(const char *text, ByteOffset from, ByteOffset at,
                                  std::int64_t sum, ByteOffset end, int &script, bool known) const
{
    // A first word wider than the line: Qt lays the line out again breaking
    // anywhere, so it holds its leading blanks and then the clusters while
    // they fit, at least one. A cluster's advance takes in its kerning with
    // the next, so each is weighed with the next in view.
    bool committed = at > from;
    int run = script;
    int runBefore = script;
    Cluster current;
    if (!ReadCluster(text, at, end, run, current)) {
        return -1;
    }
    ByteOffset breakAt = -1;
    int breakScript = script;
    const ByteOffset resumed = at;
    for (;;) {
        if (!known && breakAt < 0 && at > resumed && !current.ligature && !current.space) {
            // Past the ligatures InWordLine left here: back to it.
            int inWord = runBefore;
            const ByteOffset line = InWordLine(text, from, at, sum, end, inWord);
            if (line >= 0) {
                script = inWord;
            }
            return line;
        }
        Cluster next;
        int runAfter = run;
        const bool more = current.end < end;
        if (more && !ReadCluster(text, current.end, end, runAfter, next)) {
            return -1;
        }
        Fixed advance = 0;
        const auto chars = [this](const Cluster &cluster) {
            if (cluster.ligature) {
                return cluster.chars;
            }
            Chars one;
            Append(one, cluster.first);
            return one;
        };
        if (!more || !next.joins) {
            advance = current.ligature ? Width(current.chars)
                                       : glyphs_[std::size_t(current.first)].advance;
        } else if (!current.ligature && !next.ligature) {
            bool ligature = false;
            advance = glyphs_[std::size_t(current.first)].advance +
                      Kern(current.last, next.first, ligature);
        } else {
            advance = Width(Joined(chars(current), chars(next))) - Width(chars(next));
        }
        if (current.space) {
            if (committed) {
                return -1; // the word ended on the line after all
            }
        } else {
            if (breakAt < 0 && committed && sum + advance + current.overhang > width_) {
                breakAt = at;
                breakScript = runBefore;
                if (known) {
                    break;
                }
            }
            committed = true;
        }
        sum += advance;
        // Clusters advance more than any kerning takes back: a sum past the
        // width is a word wider than the line.
        if (breakAt >= 0 && sum > width_) {
            break;
        }
        if (!more) {
            return breakAt < 0 ? end : -1;
        }
        runBefore = run;
        run = runAfter;
        at = current.end;
        current = std::move(next);
    }
    script = breakScript;
    return breakAt;
}

void MemoWrap::PlainSteps(const char *text, ByteOffset end, Steps &steps) const
{
    // The most of a walk inside a word: pairs of one run or of two that
    // need nothing but their sum, on a line that still holds the first with
    // its overhang. Eight bytes are read at once and their characters found
    // from a mask of the bytes that start one, so that where a character
    // starts does not wait on reading the one before; decoding takes no
    // branch on a character's length, which changes with every run of
    // Cyrillic among Latin. Only the line's sum is kept on the way: the
    // rest of the state is found again at the end.
    if (plain_.empty()) {
        return;
    }
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    const Plain *const plain = plain_.data();
    const std::int64_t width = width_;
    ByteOffset at = steps.at;
    auto current = unsigned(steps.current);
    std::int64_t sum = steps.sum;
    // A chunk's character starts as one mask, bit i for byte i: the loop
    // over them ends once a chunk, mispredicted, so chunks are long.
    constexpr ByteOffset chunkBytes = 32;
    const auto startsOf = [bytes](ByteOffset chunk) { return CharacterStarts(bytes + chunk); };
    // The last byte of a chunk may lead a character whose second byte is
    // the next chunk's first: it must be there.
    for (ByteOffset chunk = at + steps.length; chunk + chunkBytes < end; chunk += chunkBytes) {
        std::uint32_t starts = startsOf(chunk);
        while (starts != 0) {
            const ByteOffset next = chunk + std::countr_zero(starts);
            starts &= starts - 1;
            const std::uint32_t lead = leads_[bytes[next]];
            const int glyph = index_[(lead & 0xffff) | (bytes[next + 1] & (lead >> 16))];
            if (glyph < 0) {
                goto done;
            }
            const Plain pair = plain[current * plainStride + unsigned(glyph)];
            if (pair.advance == plainSlow || sum + pair.reach > width) {
                goto done;
            }
            sum += pair.advance;
            at = next;
            current = unsigned(glyph);
        }
    }
done:
    if (at == steps.at) {
        return;
    }
    // Every character stepped from is of a run's own script (not common),
    // so each run is that of the character before.
    const auto before = [bytes](ByteOffset offset) {
        return offset - ((bytes[offset - 1] & 0xc0) == 0x80 ? 2 : 1);
    };
    const auto glyphAt = [&](ByteOffset offset) {
        const std::uint32_t lead = leads_[bytes[offset]];
        return unsigned(index_[(lead & 0xffff) | (bytes[offset + 1] & (lead >> 16))]);
    };
    const ByteOffset previousAt = before(at);
    const unsigned previous = glyphAt(previousAt);
    const int runBefore = scripts_[previous];
    const int script = scripts_[current];
    steps.previousRun =
        previousAt > steps.at ? int(scripts_[glyphAt(before(previousAt))]) : steps.runBefore;
    steps.previousAt = previousAt;
    steps.previousSum = sum - plain[previous * plainStride + current].advance;
    steps.at = at;
    steps.length = (bytes[at] & 0xe0) == 0xc0 ? 2 : 1;
    steps.current = int(current);
    steps.sum = sum;
    steps.runBefore = runBefore;
    steps.run = script == common ? runBefore : script;
}

ByteOffset MemoWrap::InWordLine(const char *text, ByteOffset from, ByteOffset at, std::int64_t sum,
                                ByteOffset end, int &script) const
{
    // The rest of a word the line before broke is most often wider than a
    // line too: weighed here once, character by character as AnywhereLine
    // weighs clusters, where FastLine would weigh it as a word and then
    // AnywhereLine again. The line it finds is theirs only once the word is
    // known wider than the line, so it reads on past the break until the
    // sum passes the width. A ligature, whose neighbour before it weighs
    // with it, leaves the line from that neighbour on to AnywhereLine; text
    // it does not know, or the word ending first, to FastLine.
    const Glyph *const glyphs = glyphs_.data();
    const std::int16_t *const kerns = kerns_.data();
    const std::size_t points = points_.size();
    const std::int64_t width = width_;
    int length = 0;
    int current = Decode(text, at, length);
    if (current < 0) {
        return -1;
    }
    int runBefore = script;
    int run = script;
    SameItem(run, glyphs[current].script);
    ByteOffset breakAt = -1;
    int breakScript = script;
    // The character before and the line up to it, for AnywhereLine.
    ByteOffset previousAt = at;
    std::int64_t previousSum = sum;
    int previousRun = script;
    for (;;) {
        if (breakAt < 0) {
            Steps steps{at,  length,     current,     sum,        runBefore,
                        run, previousAt, previousSum, previousRun};
            PlainSteps(text, end, steps);
            at = steps.at;
            length = steps.length;
            current = steps.current;
            sum = steps.sum;
            runBefore = steps.runBefore;
            run = steps.run;
            previousAt = steps.previousAt;
            previousSum = steps.previousSum;
            previousRun = steps.previousRun;
        }
        const Glyph &glyph = glyphs[current];
        if (glyph.space) {
            return -1;
        }
        const ByteOffset after = at + length;
        std::int64_t advance = glyph.advance;
        int next = -1;
        int runAfter = run;
        if (after < end) {
            next = Decode(text, after, length);
            if (next < 0) {
                return -1;
            }
            const bool joins = SameItem(runAfter, glyphs[next].script);
            const std::int16_t kern = kerns[std::size_t(current) * points + std::size_t(next)];
            if (joins && kern == kernSlow) {
                const Pair &pair = MeasurePair(current, next);
                if (pair.ligature) {
                    if (breakAt >= 0) {
                        return -1;
                    }
                    script = previousRun;
                    return AnywhereLine(text, from, previousAt, previousSum, end, script, false);
                }
                advance += pair.kern;
            } else if (joins) {
                advance += kern;
            }
        }
        if (breakAt < 0 && at > from && sum + advance + glyph.overhang > width) {
            breakAt = at;
            breakScript = runBefore;
        }
        previousAt = at;
        previousSum = sum;
        previousRun = runBefore;
        sum += advance;
        if (breakAt >= 0 && sum > width) {
            script = breakScript;
            return breakAt;
        }
        if (next < 0) {
            return breakAt < 0 ? end : -1;
        }
        runBefore = run;
        run = runAfter;
        at = after;
        current = next;
    }
}

void MemoWrap::WindowLines(QByteArrayView text, ByteOffset from, ByteOffset end, bool rightToLeft,
                           std::vector<ByteOffset> &starts) const
{
    // A line that starts inside an Arabic word (one wider than a line): the
    // letters before it are laid out too, as a line of their own, so that
    // the rest of the word takes the forms that join it to them.
    ByteOffset context = from;
    while (context >= 2 && from - context < 64 &&
           static_cast<unsigned char>(text[context - 2]) >= 0xd8 &&
           static_cast<unsigned char>(text[context - 2]) <= 0xdd) {
        context -= 2;
    }
    // A line of so many columns holds as many glyphs, fewer characters where
    // they ligate: the count that holds the letters before, found on them
    // and a few after.
    int columns = 0;
    if (context < from) {
        const int units = int(from - context) / 2;
        QTextLayout probe(
            QString::fromUtf8(text.sliced(context, std::min(end, from + 32) - context)), font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        probe.setTextOption(option);
        for (columns = units; columns > 0;) {
            probe.beginLayout();
            QTextLine line = probe.createLine();
            line.setNumColumns(columns);
            const int length = line.textLength();
            probe.endLayout();
            if (length <= units) {
                columns = length == units ? columns : 0;
                break;
            }
            columns -= length - units;
        }
        if (columns <= 0) {
            columns = 0;
            context = from; // the window as it starts
        }
    }
    for (qsizetype reach = windowBytes;; reach *= 2) {
        ByteOffset to = std::min(end, from + reach);
        while (to < end && (static_cast<unsigned char>(text[to]) & 0xc0) == 0x80) {
            ++to;
        }
        const QByteArrayView bytes = text.sliced(context, to - context);
        // A byte order mark at a line start is a character of the line,
        // which QString::fromUtf8 would drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QTextLayout layout(decoder.decode(bytes), font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        if (columns > 0) {
            QTextLine line = layout.createLine();
            line.setNumColumns(columns);
            if (line.textLength() != int(from - context) / 2) {
                // The probe's count does not hold here: without the letters.
                layout.endLayout();
                context = from;
                columns = 0;
                reach /= 2;
                continue;
            }
        }
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthReal_);
        }
        layout.endLayout();
        const int skip = columns > 0 ? 1 : 0;
        const int lines = layout.lineCount();
        const int units = int(layout.text().size());
        const bool whole = to >= end;
        const bool longest = reach >= longestLine;
        // The last line's start only if the window is the paragraph's rest:
        // the word the line before it weighed may go on past the window.
        const int trusted = whole ? lines : lines - 1;
        // Units to bytes, one pass over the window.
        qsizetype byte = 0;
        int unit = 0;
        const auto byteOf = [&](int target) {
            while (unit < target && byte < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[byte]);
                unit += b >= 0xf0 ? 2 : 1;
                byte += b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
            }
            return context + byte;
        };
        for (int i = 1 + skip; i < trusted; ++i) {
            const int start = layout.lineAt(i).textStart();
            if (!whole && start > units - guardUnits && !longest) {
                break;
            }
            starts.push_back(byteOf(start));
        }
        if (!starts.empty() || whole) {
            return;
        }
        if (longest) {
            // A line this long is only zero-width characters: it ends where
            // the window's lines say, or at the window's end.
            starts.push_back(lines > 1 + skip ? byteOf(layout.lineAt(lines - 1).textStart()) : to);
            return;
        }
    }
}

void MemoWrap::Walk(QByteArrayView text, ByteOffset paragraph, ByteOffset from, ByteOffset end,
                    bool rightToLeft, const std::function<bool(ByteOffset)> &lineStart) const
{
    if (!measured_) {
        MeasureFont();
    }
    int script = ScriptBefore(text, paragraph, from);
    // After a line of ideographs, found again only when a line needs it.
    bool scriptKnown = true;
    std::vector<ByteOffset> starts;
    ByteOffset at = from;
    ByteOffset before = -1; // the line start before at, once known
    while (at < end) {
        // Right-to-left paragraphs order their runs by levels the fast
        // measure does not know. Simple text breaks only after a blank, so a
        // line that starts after something else most often starts inside a
        // word wider than a line.
        ByteOffset next = -1;
        if (rightToLeft && (at == paragraph || text[at - 1] == ' ')) {
            next = words_.RightToLeftLine(text.data(), at, end, width_);
        }
        if (!rightToLeft && MemoCjk::Leads(text[at])) {
            next = cjk_.Line(text.data(), paragraph, at, end, width_);
        }
        if (next > at) {
            scriptKnown = false;
        } else if (!scriptKnown) {
            script = ScriptBefore(text, paragraph, at);
            scriptKnown = true;
        }
        if (!rightToLeft && next <= at && at > paragraph && text[at - 1] != ' ') {
            int inWord = script;
            next = InWordLine(text.data(), at, at, 0, end, inWord);
            if (next > at) {
                script = inWord;
            }
        }
        if (!rightToLeft && next <= at) {
            // Lines of plain prose first, as many as come; the line where
            // they stop is FastLine's, from where they left it.
            Resume resume;
            bool stopped = false;
            const ByteOffset proseFrom = at;
            at = ProseLines(text.data(), at, end, script, resume, lineStart, stopped);
            if (stopped) {
                return;
            }
            if (at != proseFrom) {
                before = -1; // the line before at is not kept on the way
            }
            next = FastLine(text.data(), at, end, script, resume);
        }
        if (next > at) {
            if (next >= end || !lineStart(next)) {
                return;
            }
            before = at;
            at = next;
            continue;
        }
        // A window's first characters of no script take the run of what
        // follows them, where the paragraph gives them the run before: such
        // a window starts at the line before, whose lines then hold at.
        starts.clear();
        if (before >= 0 && CommonAt(text, at)) {
            WindowLines(text, before, end, rightToLeft, starts);
            const auto found = std::find(starts.begin(), starts.end(), at);
            starts.erase(starts.begin(), found == starts.end() ? found : found + 1);
        }
        if (starts.empty()) {
            WindowLines(text, at, end, rightToLeft, starts);
        }
        if (starts.empty()) {
            return; // the rest is one line
        }
        for (const ByteOffset start : starts) {
            if (start >= end || !lineStart(start)) {
                return;
            }
        }
        before = starts.size() > 1 ? starts[starts.size() - 2] : at;
        at = starts.back();
        script = ScriptBefore(text, paragraph, at);
        scriptKnown = true;
    }
}
