// Code points that text boxes trip over, for tests that try one at every
// place of a text: the first of every general category (in the Basic
// Multilingual Plane and beyond it), and the ones that draw as nothing or
// steer the layout: format and bidirectional controls, byte order marks,
// lone combining marks, joiners, variation selectors, pairs and clusters.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

struct HostilePiece
{
    QString name;
    QString text;
};

inline QList<HostilePiece> hostilePieces()
{
    QList<HostilePiece> pieces = {
        {QStringLiteral("byte order mark"), QStringLiteral("\uFEFF")},
        {QStringLiteral("right-to-left mark"), QStringLiteral("\u200F")},
        {QStringLiteral("left-to-right mark"), QStringLiteral("\u200E")},
        {QStringLiteral("arabic letter mark"), QStringLiteral("\u061C")},
        {QStringLiteral("right-to-left override and pop"), QStringLiteral("\u202E\u202C")},
        {QStringLiteral("right-to-left isolate and pop"), QStringLiteral("\u2067\u2069")},
        {QStringLiteral("zero width space"), QStringLiteral("\u200B")},
        {QStringLiteral("zero width joiner"), QStringLiteral("\u200D")},
        {QStringLiteral("zero width non-joiner"), QStringLiteral("\u200C")},
        {QStringLiteral("word joiner"), QStringLiteral("\u2060")},
        {QStringLiteral("soft hyphen"), QStringLiteral("\u00AD")},
        {QStringLiteral("combining grapheme joiner"), QStringLiteral("\u034F")},
        {QStringLiteral("lone combining acute"), QStringLiteral("\u0301")},
        {QStringLiteral("two lone combining marks"), QStringLiteral("\u0301\u0302")},
        {QStringLiteral("variation selector"), QStringLiteral("\uFE0F")},
        {QStringLiteral("supplementary variation selector"), QStringLiteral("\U000E0100")},
        {QStringLiteral("tag character"), QStringLiteral("\U000E0041")},
        {QStringLiteral("surrogate pair"), QStringLiteral("\U0001F600")},
        {QStringLiteral("flag of two pairs"), QStringLiteral("\U0001F1FA\U0001F1E6")},
        {QStringLiteral("emoji joined by a zero width joiner"),
         QStringLiteral("\U0001F469\u200D\U0001F4BB")},
        {QStringLiteral("Hangul jamo syllable"), QStringLiteral("\u1100\u1161\u11A8")},
        {QStringLiteral("Devanagari conjunct"), QStringLiteral("\u0915\u094D\u0937")},
        {QStringLiteral("Hebrew with a point"), QStringLiteral("\u05D0\u05B8")},
        {QStringLiteral("Arabic"), QStringLiteral("\u0628\u0650")},
        {QStringLiteral("noncharacter"), QStringLiteral("\uFFFF")},
        {QStringLiteral("replacement character"), QStringLiteral("\uFFFD")},
        {QStringLiteral("object replacement character"), QStringLiteral("\uFFFC")},
        {QStringLiteral("tab"), QStringLiteral("\t")},
        {QStringLiteral("next line control"), QStringLiteral("\u0085")},
    };
    // The first code point of each general category, on either side of
    // U+FFFF; surrogates never stand alone in a text, and a NUL never enters.
    const QStringList categories =
        QStringLiteral("Mn Mc Me Nd Nl No Zs Zl Zp Cc Cf Cs Co Cn Lu Ll Lt Lm Lo Pc Pd Ps Pe Pi "
                       "Pf Po Sm Sc Sk So")
            .split(QLatin1Char(' '));
    std::array<std::pair<char32_t, char32_t>, QChar::Symbol_Other + 1> first{};
    for (char32_t c = 1; c <= QChar::LastValidCodePoint; ++c) {
        if (c == 0xd800) {
            c = 0xe000;
        }
        auto &found = first[QChar::category(c)];
        char32_t &slot = c <= 0xffff ? found.first : found.second;
        if (slot == 0) {
            slot = c;
        }
    }
    for (std::size_t category = 0; category < first.size(); ++category) {
        for (const char32_t c : {first[category].first, first[category].second}) {
            if (c != 0) {
                const QString hex = QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0'));
                pieces.append({QStringLiteral("%1 U+%2").arg(categories.at(qsizetype(category)),
                                                             hex.toUpper()),
                               QString::fromUcs4(&c, 1)});
            }
        }
    }
    return pieces;
}

// A text that puts piece at each kind of place: the start, after a byte
// order mark, against a letter, doubled, around a right-to-left mark, before
// and after a separator (a line break where the box has lines), and the end.
inline QString hostileText(const QString &piece, const QString &separator)
{
    return piece + QLatin1Char('a') + piece + piece + separator + QChar(0xfeff) + piece +
           QChar(0x200f) + separator + piece + QStringLiteral(" b") + piece;
}
