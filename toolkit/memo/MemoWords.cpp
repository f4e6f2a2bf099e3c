// Hard because a far jump in a 64 M-character paragraph may take 0.5 s: see
// MemoWords.h.
#include "MemoWords.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>

#include <cmath>
#include <cstring>

namespace {

constexpr unsigned char hebrewLead = 0xd7;

// The second bytes of the Hebrew letters U+05D0-U+05EA and U+05F0-U+05F2.
constexpr bool HebrewLetter(unsigned second)
{
    return (second >= 0x90 && second <= 0xaa) || (second >= 0xb0 && second <= 0xb2);
}

QTextLine LayOne(QTextLayout &layout, bool rightToLeft)
{
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line;
}

MemoWords::Fixed Units(qreal pixels)
{
    return MemoWords::Fixed(qRound(pixels * 64));
}

int GlyphCount(const QTextLayout &layout)
{
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        glyphs += int(run.glyphIndexes().size());
    }
    return glyphs;
}

// Whether a code point is of a script whose words this measure takes (its
// letters and marks): a line that starts after one starts inside a word.
bool InWordScript(char32_t point)
{
    return (point >= 0x591 && point <= 0x5f4) || (point >= 0x600 && point <= 0x6ff);
}

std::uint64_t HashOf(const unsigned char *bytes, int length)
{
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ std::uint64_t(length);
    for (int at = 0; at < length; at += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, bytes + at, std::size_t(std::min(8, length - at)));
        hash = (hash ^ chunk) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
    }
    return hash | 1;
}

} // namespace

void MemoWords::SetFont(const QFont &font)
{
    font_ = font;
    // Measured when a word of these scripts is first met, not here: the
    // window sets its font at start-up.
    blankMeasured_ = false;
    hebrewMeasured_ = false;
    shapedMeasured_ = false;
    table_.clear();
    cold_ = false;
    epochLookups_ = 0;
    epochMisses_ = 0;
}

void MemoWords::MeasureBlank() const
{
    if (blankMeasured_) {
        return;
    }
    blankMeasured_ = true;
    QTextLayout blank(QStringLiteral(" "), font_);
    blank_ = Units(LayOne(blank, false).horizontalAdvance());
    // Blanks after blanks in a right-to-left run add their advances alone.
    QTextLayout blanks(QStringLiteral("  "), font_);
    blanksPlain_ = Units(LayOne(blanks, true).horizontalAdvance()) == 2 * blank_;
}

void MemoWords::MeasureHebrew() const
{
    hebrewMeasured_ = true;
    MeasureBlank();
    const QFontMetricsF metrics(font_);
    // A blank next to a letter must add its own advance alone, in a run of
    // either direction (a blank between two Hebrew words is in their run,
    // one next to a left-to-right word is not).
    for (unsigned second = 0; second < hebrewLetters; ++second) {
        hebrewAdvance_[second] = slow;
        hebrewOverhang_[second] = 0;
        const auto point = char16_t(0x5c0 + second);
        if (!HebrewLetter(0x80 + second) || !metrics.inFont(QChar(point))) {
            continue;
        }
        QTextLayout alone(QString(QChar(point)), font_);
        const QTextLine line = LayOne(alone, true);
        if (GlyphCount(alone) != 1) {
            continue;
        }
        const Fixed advance = Units(line.horizontalAdvance());
        bool plain = true;
        for (const QString &pair : {QString(QChar(point)) + u' ', u' ' + QString(QChar(point))}) {
            QTextLayout layout(pair, font_);
            plain = plain && Units(LayOne(layout, true).horizontalAdvance()) == advance + blank_;
        }
        if (plain) {
            hebrewAdvance_[second] = advance;
            hebrewOverhang_[second] = std::max(0, Units(line.naturalTextWidth()) - advance);
        }
    }
    hebrewPairs_.assign(std::size_t(hebrewLetters * hebrewLetters), unmeasured);
}

MemoWords::Fixed MemoWords::HebrewPair(int first, int second) const
{
    Fixed &pair = hebrewPairs_[std::size_t(first * hebrewLetters + second)];
    QString text;
    text += QChar(char16_t(0x5c0 + first));
    text += QChar(char16_t(0x5c0 + second));
    QTextLayout layout(text, font_);
    const Fixed advance = Units(LayOne(layout, true).horizontalAdvance());
    // A ligature is not a sum of pairs.
    pair = GlyphCount(layout) == 2 ? advance - hebrewAdvance_[std::size_t(first)] : slow;
    return pair;
}

bool MemoWords::HebrewWord(const unsigned char *bytes, ByteOffset at, ByteOffset end,
                           std::int64_t limit, Word &word) const
{
    // Summed in logical order as Qt's line breaker sums it: the kerning of
    // a pair lands on either of its glyphs in a right-to-left run, which
    // changes nothing in a whole word's sum.
    int previous = bytes[at + 1] - 0x80;
    if (!HebrewLetter(bytes[at + 1]) || hebrewAdvance_[std::size_t(previous)] == slow) {
        return false;
    }
    std::int64_t sum = hebrewAdvance_[std::size_t(previous)];
    const Fixed *const pairs = hebrewPairs_.data();
    ByteOffset next = at + 2;
    while (next < end && bytes[next] == hebrewLead && HebrewLetter(bytes[next + 1])) {
        const int letter = bytes[next + 1] - 0x80;
        Fixed pair = pairs[previous * hebrewLetters + letter];
        if (pair == unmeasured) {
            pair = HebrewPair(previous, letter);
        }
        if (pair == slow || hebrewAdvance_[std::size_t(letter)] == slow) {
            return false;
        }
        sum += pair;
        previous = letter;
        next += 2;
        if (sum > limit) {
            break;
        }
    }
    word.end = next;
    word.advance = sum;
    word.overhang = hebrewOverhang_[std::size_t(previous)];
    return true;
}

void MemoWords::MeasureShaped() const
{
    shapedMeasured_ = true;
    MeasureBlank();
    shaped_.assign(0x100, 0);
    const auto kind = [](char32_t point, QChar::Script script) -> std::uint8_t {
        if (QChar::script(point) != script && QChar::script(point) != QChar::Script_Inherited) {
            return 0;
        }
        switch (QChar::category(point)) {
        case QChar::Letter_Other:
        case QChar::Letter_Modifier:
            return QChar::script(point) == script ? 1 : 0;
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
            return 2;
        default:
            return 0;
        }
    };
    joins_.assign(0x100, 0);
    for (char32_t point = 0; point < 0x100; ++point) {
        shaped_[point] = kind(0x600 + point, QChar::Script_Arabic);
        const QChar::JoiningType joining = QChar(char16_t(0x600 + point)).joiningType();
        const bool both = joining == QChar::Joining_Dual || joining == QChar::Joining_Causing;
        joins_[point] = std::uint8_t((both ? joinsNext : 0) |
                                     (both || joining == QChar::Joining_Right ? joinsBefore : 0));
    }
    seams_.assign(seamLetters * 2 * seamLetters * 2, unmeasured);
}

bool MemoWords::ShapedWord(const unsigned char *bytes, ByteOffset at, ByteOffset end,
                           Word &word) const
{
    if (!shapedMeasured_) {
        MeasureShaped();
    }
    // The word: its script's letters and marks from a letter on, a few
    // dozen bytes at most.
    constexpr int longest = 64;
    ByteOffset next = at;
    while (next < end && next - at <= longest) {
        const unsigned b = bytes[next];
        std::uint8_t kind = 0;
        constexpr int length = 2;
        if (b >= 0xd8 && b <= 0xdb) {
            kind = shaped_[((b & 0x1f) << 6 | (bytes[next + 1] & 0x3f)) - 0x600];
        }
        if (kind == 0 || (next == at && kind != 1)) {
            break;
        }
        next += length;
    }
    const int length = int(next - at);
    if (length == 0 || length > longest) {
        return false;
    }
    ++counts_.lookups;
    if (++epochLookups_ == epoch) {
        // A cold epoch is followed by a warm one, which learns the words
        // that come again.
        cold_ = !cold_ && epochMisses_ * 2 > epoch;
        epochLookups_ = 0;
        epochMisses_ = 0;
    }
    Slot *room = nullptr;
    if (const Slot *found = Find(bytes + at, length, room)) {
        if (found->advance == slow) {
            return false;
        }
        word.end = next;
        word.advance = found->advance;
        word.overhang = found->overhang;
        return true;
    }
    ++counts_.misses;
    bool partsKept = false;
    if (Joined(bytes, at, next, word, partsKept)) {
        return true;
    }
    // Where most words are new, Qt's measure of each (two layouts) costs
    // more than the windows.
    ++epochMisses_;
    if (cold_) {
        return false;
    }
    // What Qt gives the word alone, and whether the blanks around it add
    // only their own advances (no kerning with the word's edges).
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes + at), qsizetype(length));
    QTextLayout alone(text, font_);
    const QTextLine line = LayOne(alone, true);
    const Fixed advance = Units(line.horizontalAdvance());
    const Fixed overhang = std::max(0, Units(line.naturalTextWidth()) - advance);
    if (partsKept) {
        // Two kept words joined where they join: their edges were vouched
        // for, and the word, most often written once, is not kept (it would
        // push the words that come again out of the table).
        if (overhang > INT16_MAX) {
            return false;
        }
        word.end = next;
        word.advance = advance;
        word.overhang = overhang;
        return true;
    }
    QTextLayout framed(u' ' + text + u' ', font_);
    const QTextLine framedLine = LayOne(framed, true);
    const bool plain =
        Units(framedLine.horizontalAdvance()) == advance + 2 * blank_ &&
        Units(std::abs(framedLine.cursorToX(1) - framedLine.cursorToX(0))) == blank_ &&
        overhang <= INT16_MAX;
    if (length <= keptBytes) {
        // Where the probes found no room, the word takes its home slot.
        Slot &slot = room != nullptr ? *room : table_[Home(HashOf(bytes + at, length))];
        slot.hash = HashOf(bytes + at, length);
        slot.length = std::uint8_t(length);
        std::memcpy(slot.bytes.data(), bytes + at, std::size_t(length));
        slot.advance = plain ? advance : slow;
        slot.overhang = std::int16_t(plain ? overhang : 0);
    }
    if (!plain) {
        return false;
    }
    word.end = next;
    word.advance = advance;
    word.overhang = overhang;
    return true;
}

std::size_t MemoWords::Home(std::uint64_t hash)
{
    return std::size_t(hash * 0x9e3779b97f4a7c15ULL >> 50) & (wordSlots - 1);
}

const MemoWords::Slot *MemoWords::Find(const unsigned char *bytes, int length, Slot *&room) const
{
    if (table_.empty()) {
        table_.assign(wordSlots, Slot());
    }
    const std::uint64_t hash = HashOf(bytes, length);
    const std::size_t home = Home(hash);
    room = nullptr;
    for (std::size_t i = 0; i < probes; ++i) {
        Slot &slot = table_[(home + i) & (wordSlots - 1)];
        if (slot.hash == hash && slot.length == length &&
            std::memcmp(slot.bytes.data(), bytes, std::size_t(length)) == 0) {
            return &slot;
        }
        if (slot.hash == 0) {
            room = &slot;
            return nullptr;
        }
    }
    return nullptr;
}

bool MemoWords::Joined(const unsigned char *bytes, ByteOffset at, ByteOffset end, Word &word,
                       bool &partsKept) const
{
    partsKept = false;
    // Two words the table holds, written together (a line break between
    // them removed): split after a letter that does not join the next one,
    // each part shapes as it does alone, and the word is their sum with the
    // kerning across the seam.
    const auto point = [bytes](ByteOffset offset) {
        return std::size_t(((bytes[offset] & 0x1f) << 6 | (bytes[offset + 1] & 0x3f)) - 0x600);
    };
    for (ByteOffset seam = at + 2; seam < end; seam += 2) {
        if (shaped_[point(seam)] != 1 || shaped_[point(seam - 2)] != 1) {
            return false; // marks: not taken apart
        }
    }
    for (ByteOffset seam = at + 2; seam < end; seam += 2) {
        Slot *room = nullptr;
        const Slot *first = Find(bytes + at, int(seam - at), room);
        if (first == nullptr || first->advance == slow) {
            continue;
        }
        const Slot *second = Find(bytes + seam, int(end - seam), room);
        if (second == nullptr || second->advance == slow) {
            continue;
        }
        // Parts of two letters or more keep the forms of the word's edges.
        partsKept = partsKept || (seam - at >= 4 && end - seam >= 4);
        const std::size_t before = point(seam - 2);
        if ((joins_[before] & joinsNext) != 0) {
            continue;
        }
        // The forms at the seam: the letter before final if the one before
        // it joins it, the letter after initial if it joins the one after.
        const std::size_t after = point(seam);
        const bool final = seam - 2 > at && (joins_[point(seam - 4)] & joinsNext) != 0 &&
                           (joins_[before] & joinsBefore) != 0;
        const bool initial = seam + 2 < end && (joins_[after] & joinsNext) != 0 &&
                             (joins_[point(seam + 2)] & joinsBefore) != 0;
        const Fixed kern = Seam(before, final, after, initial);
        if (kern == slow) {
            return false;
        }
        word.end = end;
        word.advance = std::int64_t(first->advance) + second->advance + kern;
        word.overhang = second->overhang;
        return true;
    }
    return false;
}

MemoWords::Fixed MemoWords::Seam(std::size_t before, bool final, std::size_t after,
                                 bool initial) const
{
    // The pair's kerning in those forms, made by a letter that joins both
    // ways (beh) on the far side of each.
    if (before < seamFirst || before >= seamFirst + seamLetters || after < seamFirst ||
        after >= seamFirst + seamLetters) {
        return slow;
    }
    Fixed &kern =
        seams_[(((before - seamFirst) * 2 + (final ? 1 : 0)) * seamLetters + after - seamFirst) *
                   2 +
               (initial ? 1 : 0)];
    if (kern != unmeasured) {
        return kern;
    }
    const QString beh(QChar(char16_t(0x628)));
    const QString first = (final ? beh : QString()) + QChar(char16_t(0x600 + before));
    const QString second = QChar(char16_t(0x600 + after)) + (initial ? beh : QString());
    QTextLayout both(first + second, font_);
    QTextLayout one(first, font_);
    QTextLayout other(second, font_);
    kern = Units(LayOne(both, true).horizontalAdvance()) -
           Units(LayOne(one, true).horizontalAdvance()) -
           Units(LayOne(other, true).horizontalAdvance());
    return kern;
}

bool MemoWords::Measure(const char *text, ByteOffset at, ByteOffset end, std::int64_t limit,
                        Word &word) const
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    if (at > 0 && bytes[at - 1] >= 0x80) {
        // A letter or mark of these scripts before: at is inside a word.
        ByteOffset start = at - 1;
        while (start > 0 && start > at - 4 && (bytes[start] & 0xc0) == 0x80) {
            --start;
        }
        const QString before = QString::fromUtf8(text + start, qsizetype(at - start));
        if (before.size() == 1 && InWordScript(before[0].unicode())) {
            return false;
        }
    }
    const unsigned lead = bytes[at];
    if (lead == hebrewLead) {
        if (!hebrewMeasured_) {
            MeasureHebrew();
        }
        return HebrewWord(bytes, at, end, limit, word);
    }
    if (lead >= 0xd8 && lead <= 0xdb) {
        return ShapedWord(bytes, at, end, word);
    }
    return false;
}

ByteOffset MemoWords::RightToLeftLine(const char *text, ByteOffset from, ByteOffset end,
                                      Fixed width) const
{
    // Right-to-left words and blanks alone are one run of one level, so a
    // line sums as a left-to-right one does: the words whole, each blank
    // its advance, Qt's rules for the line's first word and for the
    // overhang of a word's last glyph (see MemoWrap::FastLine).
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    std::int64_t line = 0;
    std::int64_t spaces = 0;
    bool first = true;
    ByteOffset at = from;
    while (at < end) {
        if (bytes[at] == ' ') {
            MeasureBlank();
            if (spaces > 0 && !blanksPlain_) {
                return -1;
            }
            spaces += blank_;
            ++at;
            continue;
        }
        if (spaces > width) {
            return at; // blanks wider than the line end it, as Qt drops them
        }
        Word word;
        const std::int64_t reach = std::int64_t(width) + slack;
        if (!Measure(text, at, end, reach - line - spaces, word)) {
            return -1;
        }
        const std::int64_t sum = line + spaces + word.advance;
        if (sum > reach) {
            return first ? -1 : at;
        }
        const bool more = word.end < end;
        if (more && bytes[word.end] != ' ') {
            return -1;
        }
        // A line's first word with a blank after it is wider than the
        // line by its advance alone.
        if (sum + word.overhang > width && (!more || !first || sum > width)) {
            return first ? -1 : at;
        }
        if (!more) {
            return end;
        }
        line = sum;
        spaces = 0;
        first = false;
        at = word.end;
    }
    return end;
}
