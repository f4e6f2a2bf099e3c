#include "TMemoAccessible.h"

#include "toolkit/textbox/AccessibleText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <utility>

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

// The unit of the given kind that holds offset, as [start, end); empty at the
// end of the text. Found within a bounded stretch around offset, so a unit
// longer than that is cut at the stretch's edges.
std::pair<qsizetype, qsizetype> UnitAround(const MemoAccessibility::Text *memo,
                                           QAccessible::TextBoundaryType type, qsizetype offset)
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
    if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
        // A line of the text, with its line break.
        start = at > 0 ? stretch.lastIndexOf(QLatin1Char('\n'), at - 1) + 1 : 0;
        const qsizetype lineBreak = stretch.indexOf(QLatin1Char('\n'), at);
        end = lineBreak < 0 ? stretch.size() : lineBreak + 1;
    } else {
        const auto kind = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                          : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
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
            return Memo()->TextBetween(0, Memo()->Length());
        }
        return QAccessibleWidget::text(t);
    }

    // Text
    QString text(int startOffset, int endOffset) const override
    {
        return Memo()->TextBetween(startOffset, endOffset);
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

    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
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
        const qsizetype unitStart = UnitAround(Memo(), boundaryType, offset).first;
        return Unit(boundaryType == QAccessible::NoBoundary || unitStart == 0
                        ? std::pair<qsizetype, qsizetype>{0, 0}
                        : UnitAround(Memo(), boundaryType, unitStart - 1),
                    startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override
    {
        return Unit(UnitAround(Memo(), boundaryType, offset), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override
    {
        const qsizetype length = Memo()->Length();
        const qsizetype unitEnd = UnitAround(Memo(), boundaryType, offset).second;
        return Unit(boundaryType == QAccessible::NoBoundary
                        ? std::pair<qsizetype, qsizetype>{length, length}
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
    }

private:
    MemoAccessibility::Text *Memo() const { return memo_; }

    QString Unit(std::pair<qsizetype, qsizetype> unit, int *startOffset, int *endOffset) const
    {
        *startOffset = ToInt(unit.first);
        *endOffset = ToInt(unit.second);
        return Memo()->TextBetween(unit.first, unit.second);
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
