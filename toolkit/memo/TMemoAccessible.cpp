#include "TMemoAccessible.h"

#include "toolkit/textbox/AccessibleText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFont>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The most characters an event carries of a change: past it, an excerpt.
constexpr qsizetype EventReach = 4096;
// How far either side of an offset words, sentences and lines are looked for.
constexpr qsizetype UnitReach = 4096;
// How far either side a character's (grapheme's) boundaries are looked for.
constexpr qsizetype CharacterReach = 64;

int ToInt(qsizetype value)
{
    return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

void (*eventHandler)(QAccessibleEvent *event) = nullptr;

// Whether anyone listens: assistive technology, or a handler in its place.
bool Heard()
{
    return eventHandler != nullptr || QAccessible::isActive();
}

void Post(QAccessibleEvent &event)
{
    if (eventHandler != nullptr) {
        eventHandler(&event);
    } else {
        QAccessible::updateAccessibility(&event);
    }
}

using Unit = std::pair<qsizetype, qsizetype>;

// The unit of the given kind that holds offset, as [start, end); empty at the
// end of the text. Found within a bounded stretch around offset, so a unit
// longer than that is cut at the stretch's edges. Lines and words have their
// own ways: LineAround, Words.
Unit UnitAround(const MemoAccessibility::Text *memo, QAccessible::TextBoundaryType type,
                qsizetype offset)
{
    const qsizetype length = memo->Length();
    offset = std::clamp<qsizetype>(offset, 0, length);
    if (type == QAccessible::NoBoundary) {
        return {0, length};
    }
    if (offset == length) {
        return {length, length};
    }
    const qsizetype reach = type == QAccessible::CharBoundary ? CharacterReach : UnitReach;
    const qsizetype from = std::max<qsizetype>(0, offset - reach);
    const QString stretch = memo->TextBetween(from, offset + reach);
    const qsizetype at = offset - from;
    qsizetype start = 0;
    qsizetype end = stretch.size();
    if (type == QAccessible::ParagraphBoundary) {
        // A paragraph of the text, with its line break.
        start = at > 0 ? stretch.lastIndexOf(QLatin1Char('\n'), at - 1) + 1 : 0;
        const qsizetype lineBreak = stretch.indexOf(QLatin1Char('\n'), at);
        end = lineBreak < 0 ? stretch.size() : lineBreak + 1;
    } else {
        const auto kind = type == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                                            : QTextBoundaryFinder::Sentence;
        QTextBoundaryFinder finder(kind, stretch);
        finder.setPosition(at);
        if (!finder.isAtBoundary()) {
            start = std::max<qsizetype>(0, finder.toPreviousBoundary());
        } else {
            start = at;
        }
        finder.setPosition(at);
        const qsizetype next = finder.toNextBoundary();
        end = next < 0 ? stretch.size() : next;
    }
    return {from + start, from + end};
}

// The line shown that holds offset (Text::ShownLine).
Unit LineAround(const MemoAccessibility::Text *memo, qsizetype offset)
{
    return memo->ShownLine(std::clamp<qsizetype>(offset, 0, memo->Length()));
}

// The words around offset, as a screen reader reads them: a word, or a
// run of punctuation, never the blanks between them.
struct WordsAround
{
    Unit before; // the word before the one at offset
    Unit at;     // the word that holds offset; on blanks or at the end, the one before them
    Unit after;  // the word after it
};

WordsAround Words(const MemoAccessibility::Text *memo, qsizetype offset)
{
    const qsizetype length = memo->Length();
    offset = std::clamp<qsizetype>(offset, 0, length);
    const qsizetype from = std::max<qsizetype>(0, offset - UnitReach);
    const QString stretch = memo->TextBetween(from, offset + UnitReach);
    // The stretch's pieces between word boundaries, those with more than
    // blanks in them kept.
    std::vector<Unit> words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, stretch);
    for (qsizetype start = 0, end = finder.toNextBoundary(); end > start;
         start = end, end = finder.toNextBoundary()) {
        const QStringView piece = QStringView(stretch).sliced(start, end - start);
        if (std::any_of(piece.begin(), piece.end(), [](QChar c) { return !c.isSpace(); })) {
            words.push_back({from + start, from + end});
        }
    }
    // The first word that ends after offset, and the one it is taken for.
    const auto next = std::find_if(words.begin(), words.end(),
                                   [&](const Unit &word) { return word.second > offset; });
    auto at = next;
    if (next == words.end() || next->first > offset) {
        at = next != words.begin() ? next - 1 : next;
    }
    WordsAround around{{0, 0}, {offset, offset}, {length, length}};
    if (at == words.end()) {
        return around;
    }
    around.at = *at;
    if (at != words.begin()) {
        around.before = *(at - 1);
    }
    if (at + 1 != words.end()) {
        around.after = *(at + 1);
    }
    return around;
}

class TMemoAccessible : public AccessibleTextWidget
{
public:
    TMemoAccessible(QWidget *widget, MemoAccessibility::Text *memo)
        : AccessibleTextWidget(widget), memo_(memo)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return Read([this] { return Memo()->TextBetween(0, Memo()->Length()); });
        }
        return QAccessibleWidget::text(t);
    }

    // Text
    QString text(int startOffset, int endOffset) const override
    {
        return Read([&] { return Memo()->TextBetween(startOffset, endOffset); });
    }
    int characterCount() const override { return ToInt(Memo()->Length()); }
    int cursorPosition() const override { return ToInt(Memo()->CaretPosition()); }
    void setCursorPosition(int position) override { Memo()->SetSelection(position, position); }

    int selectionCount() const override
    {
        return Memo()->AnchorPosition() != Memo()->CaretPosition() ? 1 : 0;
    }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && selectionCount() == 1) {
            const qsizetype anchor = Memo()->AnchorPosition();
            const qsizetype caret = Memo()->CaretPosition();
            *startOffset = ToInt(std::min(anchor, caret));
            *endOffset = ToInt(std::max(anchor, caret));
        }
    }
    // The memo has one selection: a new one takes its place.
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0) {
            const qsizetype caret = Memo()->CaretPosition();
            Memo()->SetSelection(caret, caret);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0) {
            Memo()->SetSelection(startOffset, endOffset);
        }
    }

    // The memo has one font: its attributes hold for the whole text, in the
    // form Qt's own editors give them.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        const QFont font = widget()->font();
        const qreal points = font.pointSizeF() > 0
                                 ? font.pointSizeF()
                                 : font.pixelSize() * 72.0 / widget()->logicalDpiY();
        const QString style = font.style() == QFont::StyleItalic    ? u"italic"_s
                              : font.style() == QFont::StyleOblique ? u"oblique"_s
                                                                    : u"normal"_s;
        return u"font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"_s
            .arg(font.family())
            .arg(qRound(points))
            .arg(font.weight() > QFont::Normal ? u"bold"_s : u"normal"_s, style);
    }

    // Screen coordinates.
    QRect characterRect(int offset) const override
    {
        const QRect box = Memo()->CharacterRect(offset);
        return QRect(widget()->mapToGlobal(box.topLeft()), box.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = widget()->mapFromGlobal(point);
        if (!widget()->rect().contains(local)) {
            return -1;
        }
        // The character under the point: the one that starts at the nearest
        // caret position, or the one before it.
        const qsizetype nearest = Memo()->PositionAt(local);
        if (nearest > 0 && !Memo()->CharacterRect(nearest).contains(local) &&
            Memo()->CharacterRect(nearest - 1).contains(local)) {
            return ToInt(nearest - 1);
        }
        return ToInt(nearest);
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(endIndex);
        Memo()->SetSelection(startIndex, startIndex);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override
    {
        if (boundaryType == QAccessible::WordBoundary) {
            return Reply(Words(Memo(), offset).before, startOffset, endOffset);
        }
        const qsizetype unitStart = boundaryType == QAccessible::LineBoundary
                                        ? LineAround(Memo(), offset).first
                                        : UnitAround(Memo(), boundaryType, offset).first;
        if (boundaryType == QAccessible::NoBoundary || unitStart == 0) {
            return Reply({0, 0}, startOffset, endOffset);
        }
        return Reply(boundaryType == QAccessible::LineBoundary
                         ? LineAround(Memo(), unitStart - 1)
                         : UnitAround(Memo(), boundaryType, unitStart - 1),
                     startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        return Reply(boundaryType == QAccessible::WordBoundary ? Words(Memo(), offset).at
                     : boundaryType == QAccessible::LineBoundary
                         ? LineAround(Memo(), offset)
                         : UnitAround(Memo(), boundaryType, offset),
                     startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override
    {
        if (boundaryType == QAccessible::WordBoundary) {
            return Reply(Words(Memo(), offset).after, startOffset, endOffset);
        }
        const qsizetype length = Memo()->Length();
        const qsizetype unitEnd = boundaryType == QAccessible::LineBoundary
                                      ? LineAround(Memo(), offset).second
                                      : UnitAround(Memo(), boundaryType, offset).second;
        if (boundaryType == QAccessible::NoBoundary || unitEnd >= length) {
            return Reply({length, length}, startOffset, endOffset);
        }
        return Reply(boundaryType == QAccessible::LineBoundary
                         ? LineAround(Memo(), unitEnd)
                         : UnitAround(Memo(), boundaryType, unitEnd),
                     startOffset, endOffset);
    }

    // Editable text: each edit is made as a user's would be, through the
    // widget's input (an input method's commit, or Delete on a selection),
    // so it joins the undo history and raises OnChange once.
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // The memo normalises a commit as everything entering it: line breaks
        // of any kind, NULs.
        Edit([&] {
            Memo()->SetSelection(startOffset, endOffset);
            if (!text.isEmpty()) {
                QInputMethodEvent commit;
                commit.setCommitString(text);
                QCoreApplication::sendEvent(widget(), &commit);
            } else if (startOffset != endOffset) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                QCoreApplication::sendEvent(widget(), &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
                QCoreApplication::sendEvent(widget(), &release);
            }
        });
    }

private:
    MemoAccessibility::Text *Memo() const { return memo_; }

    QString Reply(Unit unit, int *startOffset, int *endOffset) const
    {
        *startOffset = ToInt(unit.first);
        *endOffset = ToInt(unit.second);
        return Read([&] { return Memo()->TextBetween(unit.first, unit.second); });
    }

    MemoAccessibility::Text *memo_;
};

} // namespace

namespace MemoAccessibility {

void Install()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TMemo")) {
        auto *memo = dynamic_cast<Text *>(object);
        if (memo != nullptr && object->isWidgetType()) {
            return new TMemoAccessible(static_cast<QWidget *>(object), memo);
        }
    }
    return nullptr;
}

void SetEventHandler(void (*handler)(QAccessibleEvent *event))
{
    eventHandler = handler;
}

void TextReplaced(QWidget *widget, const Text &memo, qsizetype position, qsizetype removedLength,
                  qsizetype insertedLength)
{
    if (!Heard()) {
        return;
    }
    // The removed text is gone: blanks of its length stand for it, as Qt's
    // own editors send. A change too long to be read out goes as an excerpt.
    const QString removed(std::min(removedLength, EventReach), QLatin1Char(' '));
    const QString inserted =
        memo.TextBetween(position, position + std::min(insertedLength, EventReach));
    const bool whole = removedLength <= EventReach && insertedLength <= EventReach;
    if (whole && removedLength == 0) {
        QAccessibleTextInsertEvent event(widget, ToInt(position), inserted);
        Post(event);
    } else if (whole && insertedLength == 0) {
        QAccessibleTextRemoveEvent event(widget, ToInt(position), removed);
        Post(event);
    } else {
        QAccessibleTextUpdateEvent event(widget, ToInt(position), removed, inserted);
        Post(event);
    }
}

void CaretMoved(QWidget *widget, const Text &memo)
{
    if (!Heard()) {
        return;
    }
    QAccessibleTextCursorEvent event(widget, ToInt(memo.CaretPosition()));
    Post(event);
}

void SelectionChanged(QWidget *widget, const Text &memo)
{
    if (!Heard()) {
        return;
    }
    const qsizetype anchor = memo.AnchorPosition();
    const qsizetype caret = memo.CaretPosition();
    QAccessibleTextSelectionEvent event(widget, ToInt(std::min(anchor, caret)),
                                        ToInt(std::max(anchor, caret)));
    event.setCursorPosition(ToInt(caret));
    Post(event);
}

} // namespace MemoAccessibility
