/*
 * Implements a single-line edit box that lays out just a stretch of its text around the view, so
 * that a long text stays cheap to draw and edit. Keys, mouse, input methods, drops and assistive
 * technology change it through Replace, ApplyStep, ResetText or SetAnchorAndCursor, which set
 * text_, cursor_ and anchor_ and end in Commit. Commit scrolls the caret into view, then sends
 * signals and accessibility events and repaints. Painting and hit testing share the view cached by
 * CurrentView, which must be invalidated when text, pre-edit, font, size, direction or scroll
 * position changes.
 */
#include "TEdit.h"

#include "toolkit/FontMetrics.h"
#include "toolkit/GroupNavigation.h"
#include "toolkit/SysUtils.h"
#include "toolkit/TApplication.h"
#include "toolkit/WriteIfDifferent.h"
#include "toolkit/textbox/AccessibleText.h"
#include "toolkit/textbox/EditMenu.h"
#include "toolkit/textbox/KeyCommands.h"
#include "toolkit/textbox/SelectionHighlight.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// Characters laid out at first around the view; more when they do not fill it.
constexpr qsizetype Chunk = 2048;
// The most characters laid out or read for one step: past it, a view of
// characters that draw as nothing shows them alone, and a word move stops.
constexpr qsizetype Reach = qsizetype{1} << 16;
// How far to look for a grapheme boundary before cutting between code points.
constexpr qsizetype BoundaryReach = 64;
// Text on each side of the caret that input methods see.
constexpr qsizetype SurroundingReach = 1024;
// Space between the panel's contents and the text.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

// Whether c gives a paragraph its direction, and which.
int StrongDirection(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirL:
        return Qt::LeftToRight;
    case QChar::DirR:
    case QChar::DirAL:
        return Qt::RightToLeft;
    default:
        // Neither direction. Qt's two directions are 0 and 1, so callers test for a strong
        // character with >= 0.
        return -1;
    }
}

// The index of the first strongly directed character in [from, to), or -1.
qsizetype FirstStrong(const QString &text, qsizetype from, qsizetype to)
{
    // Digits, blanks and punctuation are passed over: "12 abc" gives 3. A surrogate pair is judged
    // as one character and reported by the index of its first half.
    for (qsizetype i = from; i < to; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < to && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            if (StrongDirection(c) >= 0) {
                return i;
            }
            ++i;
            continue;
        }
        if (StrongDirection(c) >= 0) {
            return i;
        }
    }
    return -1;
}

// Room in a history for one more step, so that adding it once the text has
// changed cannot fail; grown as push_back would grow it.
template <class Step> void RoomForOneMore(std::vector<Step> &steps)
{
    // A full history of 8 steps grows to room for 16; one with room left is not touched.
    if (steps.size() == steps.capacity()) {
        steps.reserve(std::max<std::size_t>(8, steps.capacity() * 2));
    }
}

// The start of a window that does not split a surrogate pair.
qsizetype CodePointStart(const QString &text, qsizetype position)
{
    // With a pair at 4 and 5, position 5 gives 4, while 4 and 6 stay as they are. Both ends of the
    // text and a lone low half come back unchanged.
    if (position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
        text.at(position - 1).isHighSurrogate()) {
        return position - 1;
    }
    return position;
}

// Holds no state of its own: each call reads or changes the box behind widget(), and offsets are
// the box's own UTF-16 positions.
class TEditAccessible : public AccessibleTextWidget
{
public:
    explicit TEditAccessible(QWidget *widget) : AccessibleTextWidget(widget) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Box()->isReadOnly();
        state.editable = !Box()->isReadOnly();
        state.selectableText = true;
        state.focusable = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return Read([this] { return Box()->TextUtf16(); });
        }
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t == QAccessible::Value) {
            Edit([&] { Box()->ResetText(text); });
        } else {
            QAccessibleWidget::setText(t, text);
        }
    }

    // Text
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
    int cursorPosition() const override { return Box()->cursorPosition(); }
    // Screen coordinates.
    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset > characterCount()) {
            return QRect();
        }
        const QRect box = Box()->CharacterRect(offset);
        return QRect(Box()->mapToGlobal(box.topLeft()), box.size());
    }
    int selectionCount() const override { return Box()->hasSelectedText() ? 1 : 0; }
    int offsetAtPoint(const QPoint &point) const override
    {
        // The character under the point: the one that starts at the nearest
        // caret position, or the one before it.
        const QPoint local = Box()->mapFromGlobal(point);
        // Caret positions lie between characters: over the right half of character 4 the nearest
        // is 5, whose rectangle misses the point while that of 4 holds it, so the answer is 4.
        const int nearest = Box()->PositionAt(local);
        if (nearest > 0 && !Box()->CharacterRect(nearest).contains(local) &&
            Box()->CharacterRect(nearest - 1).contains(local)) {
            return nearest - 1;
        }
        return nearest;
    }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Both offsets stay 0 for another index or without a selection, as selectionStart() would
        // give -1.
        if (selectionIndex == 0 && Box()->hasSelectedText()) {
            *startOffset = Box()->selectionStart();
            *endOffset = *startOffset + Box()->selectionLength();
        }
    }
    QString text(int startOffset, int endOffset) const override
    {
        return Read([&] { return Box()->TextUtf16().mid(startOffset, endOffset - startOffset); });
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0) {
            Box()->deselect();
        }
    }
    void setCursorPosition(int position) override { Box()->setCursorPosition(position); }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0) {
            // An end before the start gives a negative length, which setSelection takes as a
            // selection made backwards, with the caret at its lower end.
            Box()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int characterCount() const override { return static_cast<int>(Box()->TextUtf16().size()); }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Q_UNUSED(startIndex);
        // The view follows the caret, so showing a stretch means moving the caret to its end; a
        // selection is dropped on the way.
        Box()->setCursorPosition(endIndex);
    }

    // Editable text
    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // The range is first made the selection, which insert then replaces. So the change goes
        // through the usual history and signals, and can be undone as one step.
        Edit([&] {
            Box()->setSelection(startOffset, endOffset - startOffset);
            Box()->insert(text);
        });
    }

private:
    // The cast relies on AccessibleEdit, which makes this interface only when asked for the class
    // name TEdit.
    TEdit *Box() const { return static_cast<TEdit *>(widget()); }
};

QAccessibleInterface *AccessibleEdit(const QString &className, QObject *object)
{
    // Qt asks with the name of the object's class and then of its bases, so a class derived from
    // TEdit is served too.
    if (className == QLatin1String("TEdit") && object != nullptr && object->isWidgetType()) {
        return new TEditAccessible(static_cast<QWidget *>(object));
    }
    return nullptr;
}

} // namespace

TEdit::TEdit(QWidget *parent) : QWidget(parent)
{
    // The initialiser of a static runs once, with the first box made, so the factory is installed
    // once for the whole process.
    static const bool accessible = [] {
        QAccessible::installFactory(AccessibleEdit);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Lets Qt merge key presses that pile up, so a single event may bring several typed
    // characters.
    setAttribute(Qt::WA_KeyCompression);
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The selection kept on losing the focus is not shown until the focus
    // comes back.
    HideSelectionWhileUnfocused(this);
}

TEdit::~TEdit() = default;

String TEdit::Text() const
{
    return text_.toUtf8();
}

void TEdit::SetText(const String &text)
{
    try {
        // ResetText drops NULs, so a text that still had them could never equal the one the box
        // holds; they go before the comparison.
        const String written = text.contains('\0') ? String(text).replace('\0', String()) : text;
        WriteIfDifferent(this, &TEdit::TextUtf16, &TEdit::ResetText, written);
    } catch (const std::bad_alloc &) {
        // Callers get the toolkit's own exception in place of the standard one.
        throw EOutOfMemory();
    }
}

void TEdit::AdjustHeight()
{
    // Text height plus the 3-D border and its inner margin, which Qt scales
    // with the screen as it draws them.
    resize(width(), FromScreenPixels(ScreenTextHeight(font())) + 8);
}

void TEdit::ResetText(const QString &text)
{
    // NULs never enter: the library would end the text at the first one and
    // lose the rest. Typing cannot make one, pasting or dropping can.
    const QString written = QString(text).remove(QChar(0));
    const qsizetype oldCursor = cursor_;
    const qsizetype oldAnchor = anchor_;
    // The same text set again still clears the history and puts the caret at the end, but emits no
    // textChanged.
    const bool changed = written != text_;
    // Nothing below allocates before Commit: the text and its history
    // change together.
    text_ = written;
    // As with a line edit: a new text starts a new history.
    undo_.clear();
    redo_.clear();
    // merge_ tells whether the next edit may join the last step; with the history gone there is
    // none to join.
    merge_ = false;
    preedit_ = {};
    strong_ = FirstStrong(text_, 0, text_.size());
    scroll_ = 0;
    cursor_ = anchor_ = text_.size();
    Commit(oldAnchor, oldCursor, changed);
}

QString TEdit::selectedText() const
{
    // With the caret at 2 and the anchor at 5 this is mid(2, 3). Without a selection the length is
    // 0 and the result empty.
    return text_.mid(std::min(cursor_, anchor_), std::abs(cursor_ - anchor_));
}

void TEdit::setSelection(int start, int length)
{
    // A start outside the text is ignored altogether, while a length that runs past either end is
    // cut there.
    if (start < 0 || start > text_.size()) {
        return;
    }
    merge_ = false;
    // The sign of the length says where the caret goes: (5, 3) puts the anchor at 5 and the caret
    // at 8, (5, -3) puts the caret at 2.
    if (length > 0) {
        SetAnchorAndCursor(start, std::min<qsizetype>(qsizetype{start} + length, text_.size()));
    } else if (length < 0) {
        SetAnchorAndCursor(start, std::max<qsizetype>(qsizetype{start} + length, 0));
    } else {
        SetAnchorAndCursor(start, start);
    }
}

int TEdit::selectionStart() const
{
    // -1 tells no selection apart from one that starts at 0.
    return hasSelectedText() ? static_cast<int>(std::min(cursor_, anchor_)) : -1;
}

int TEdit::selectionLength() const
{
    return static_cast<int>(std::abs(cursor_ - anchor_));
}

void TEdit::deselect()
{
    merge_ = false;
    SetAnchorAndCursor(cursor_, cursor_);
}

void TEdit::selectAll()
{
    merge_ = false;
    SetAnchorAndCursor(0, text_.size());
}

void TEdit::setCursorPosition(int position)
{
    MoveCursor(std::clamp<qsizetype>(position, 0, text_.size()), false);
}

void TEdit::insert(const QString &text)
{
    // Text put in this way is Step::Other, which Replace never joins to another step, so one undo
    // takes back just this insertion. With an empty text the selection is simply removed.
    CloseStep();
    Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), text, Step::Other);
    CloseStep();
}

void TEdit::home(bool mark)
{
    MoveCursor(0, mark);
}

void TEdit::end(bool mark)
{
    MoveCursor(text_.size(), mark);
}

void TEdit::setReadOnly(bool readOnly)
{
    if (readOnly == readOnly_) {
        return;
    }
    readOnly_ = readOnly;
    // A box that takes no text must not let an input method start composing in it.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    QAccessible::State changed;
    // In this event a set flag means that the state changed, not what it is now, so it is set when
    // switching either way.
    changed.readOnly = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    update();
}

void TEdit::undo()
{
    if (readOnly_ || undo_.empty()) {
        return;
    }
    ApplyStep(false);
}

void TEdit::redo()
{
    if (readOnly_ || redo_.empty()) {
        return;
    }
    ApplyStep(true);
}

void TEdit::cut()
{
    if (readOnly_ || !hasSelectedText()) {
        return;
    }
    // The copy comes first, because after the removal there is no selection left to copy.
    copy();
    RemoveSelection(Step::Other);
}

void TEdit::copy() const
{
    if (hasSelectedText()) {
        QApplication::clipboard()->setText(selectedText());
    }
}

// Puts the selected text on the clipboard that a middle click pastes from, where the platform has
// one. Called when a mouse selection is finished or a key changed the selection, not at each step
// of a drag.
void TEdit::OfferSelection() const
{
    if (QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    }
}

void TEdit::paste()
{
    if (readOnly_) {
        return;
    }
    const QString pasted = QApplication::clipboard()->text(QClipboard::Clipboard);
    // An empty clipboard does nothing by itself, but over a selection the call goes on and removes
    // the selected text.
    if (!pasted.isEmpty() || hasSelectedText()) {
        insert(pasted);
    }
}

// Sizes, the text's rectangle and the painted panel all come from this one description; were they
// to differ, the text would be drawn off the place it was measured for.
void TEdit::InitStyleOption(QStyleOptionFrame *option) const
{
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    if (readOnly_) {
        option->state |= QStyle::State_ReadOnly;
    }
    option->features = QStyleOptionFrame::None;
}

QSize TEdit::sizeHint() const
{
    // Polishing may still change the font, so it has to happen before anything is measured.
    ensurePolished();
    const QFontMetrics metrics(font());
    // Room for 17 letters x, with the line taken as at least 14 pixels high even in a tiny font.
    const int height = std::max(metrics.height(), 14) + 2 * VerticalMargin;
    const int width = metrics.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    InitStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize TEdit::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    const int height = metrics.height() + std::max(2 * VerticalMargin, metrics.leading());
    const int width = metrics.maxWidth() + 2 * HorizontalMargin;
    QStyleOptionFrame option;
    InitStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

// The strip the text is laid in and drawn on: one line of the font high, centred in the style's
// contents rectangle.
QRect TEdit::LineRect() const
{
    QStyleOptionFrame option;
    InitStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int lineHeight = QFontMetrics(font()).height();
    // An odd pixel goes above the line: in contents 20 high, a line of 15 starts (20 - 15 + 1) / 2
    // = 3 below the top and leaves 2 under it.
    return QRect(contents.x() + HorizontalMargin,
                 contents.y() + (contents.height() - lineHeight + 1) / 2,
                 contents.width() - 2 * HorizontalMargin, lineHeight);
}

Qt::LayoutDirection TEdit::TextDirection() const
{
    // strong_ is the index of the first strongly directed character, -1 when there is none: a text
    // of digits alone runs left to right.
    if (strong_ < 0) {
        return Qt::LeftToRight;
    }
    char32_t c = text_.at(strong_).unicode();
    if (QChar::isHighSurrogate(c) && strong_ + 1 < text_.size()) {
        c = QChar::surrogateToUcs4(text_.at(strong_), text_.at(strong_ + 1));
    }
    return StrongDirection(c) == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

bool TEdit::AlignedRight() const
{
    // Marked right to left, the text aligns from the right whatever its own
    // direction; otherwise it follows the text's direction.
    return layoutDirection() == Qt::RightToLeft || TextDirection() == Qt::RightToLeft;
}

void TEdit::UpdateDirection(qsizetype position, qsizetype removed, qsizetype inserted)
{
    // Only the first strongly directed character matters: most changes come
    // after it or bring none, and then nothing needs reading but what came in.
    if (strong_ >= 0 && position > strong_) {
        return;
    }
    // Nothing before strong_ is strong, so a strong character that comes in at or before it takes
    // its place. With "12 abc", strong_ is 3, and an "x" put in at 0 makes it 0.
    const qsizetype found = FirstStrong(text_, position, position + inserted);
    if (found >= 0) {
        strong_ = found;
    } else if (strong_ >= position + removed) {
        // The old character survived the change and merely moved: "#" put before "12 abc" turns 3
        // into 4.
        strong_ += inserted - removed;
    } else if (strong_ >= 0) {
        // The old character was in the removed stretch, so the search goes on after the inserted
        // text, in the worst case to the end.
        strong_ = FirstStrong(text_, position + inserted, text_.size());
    }
}

// Replaces [from, to) by the inserted text and leaves the caret after it with nothing selected.
// With record set it also writes the history, either lengthening the last step or adding one. An
// empty range with nothing to insert returns before any signal is sent or redo_ is cleared.
void TEdit::Replace(Position from, Position to, const QString &inserted, Step::Kind kind,
                    bool record)
{
    const Position position = from;
    const qsizetype count = to - from;
    const QString clean = QString(inserted).remove(QChar(0));
    if (count == 0 && clean.isEmpty()) {
        return;
    }
    const qsizetype oldCursor = cursor_;
    const qsizetype oldAnchor = anchor_;
    Step step{kind,    position, text_.mid(position, count), clean,
              cursor_, anchor_,  position + clean.size(),    position + clean.size()};
    // Kept for the accessibility event, since step itself may have moved into the history by then.
    const QString removed = step.removed;
    // What the history will hold is made before the text changes, so that a
    // change that cannot get its memory changes neither.
    enum class Join
    {
        None,
        Typed,        // typing goes back in one piece, as in a line edit
        ErasedBefore, // Backspace
        ErasedAt,     // Delete
    } join = Join::None;
    QString joined;
    if (record) {
        const Step *last = undo_.empty() ? nullptr : &undo_.back();
        // merge_ is false after a caret move, an undo or a Step::Other edit, so a run of typing or
        // erasing is broken even if the caret comes back to the same place.
        const bool mergeable =
            merge_ && last != nullptr && last->kind == kind && kind != Step::Other;
        // After "ab" typed at 3, the step ends at 3 + 2 = 5, so a "c" at 5 joins it as "abc".
        // Typing over a selection has a count above 0 and never joins.
        if (mergeable && kind == Step::Typing && count == 0 &&
            last->position + last->inserted.size() == position) {
            join = Join::Typed;
            joined = last->inserted + clean;
        } else if (mergeable && kind == Step::Erasing && clean.isEmpty() &&
                   position + count == last->position) {
            // Backspace moves leftwards: after the "c" at 5 went, removing the "b" in [4, 5) ends
            // where the last step began, and the text joined in front is "bc".
            join = Join::ErasedBefore;
            joined = step.removed + last->removed;
        } else if (mergeable && kind == Step::Erasing && clean.isEmpty() &&
                   position == last->position) {
            // Delete stays in place: a second one at 5 removes what has moved up to 5, so its text
            // is added behind.
            join = Join::ErasedAt;
            joined = last->removed + step.removed;
        } else {
            RoomForOneMore(undo_);
        }
    }
    // The joined text or the room for a new step is ready by now, so running out of memory up to
    // this line leaves the history as it was.
    text_.replace(position, count, clean);
    // From here on nothing allocates before Commit.
    UpdateDirection(position, count, clean.size());
    if (record) {
        // Undone steps hold positions in a text that this edit has just replaced, so they cannot
        // be redone any more.
        redo_.clear();
        switch (join) {
        case Join::Typed:
            undo_.back().inserted.swap(joined);
            // The places before the step stay those of its first key, so one undo brings the caret
            // back to where the typing began.
            undo_.back().cursorAfter = undo_.back().anchorAfter = step.cursorAfter;
            break;
        case Join::ErasedBefore:
            undo_.back().removed.swap(joined);
            undo_.back().position = position;
            undo_.back().cursorAfter = undo_.back().anchorAfter = position;
            break;
        case Join::ErasedAt:
            undo_.back().removed.swap(joined);
            // Deleting forward does not move the caret, so the step's position and its places
            // after the edit still hold.
            break;
        case Join::None:
            undo_.push_back(std::move(step));
            break;
        }
        merge_ = kind != Step::Other;
    }
    cursor_ = anchor_ = position + clean.size();
    if (QAccessible::isActive()) {
        // Sent before Commit, so assistive technology hears of the text before the selection and
        // the caret.
        QAccessibleTextUpdateEvent event(this, static_cast<int>(position), removed, clean);
        QAccessible::updateAccessibility(&event);
    }
    Commit(oldAnchor, oldCursor, true);
}

// Undo and redo are one operation seen from two sides: forward puts inserted in place of removed,
// backward the reverse, and the step changes stacks. The stack it takes from must not be empty,
// which undo() and redo() see to.
void TEdit::ApplyStep(bool forward)
{
    std::vector<Step> &from = forward ? redo_ : undo_;
    std::vector<Step> &to = forward ? undo_ : redo_;
    // Room on the other side first: once the text has changed, the step
    // moves over without allocating.
    RoomForOneMore(to);
    const qsizetype oldCursor = cursor_;
    const qsizetype oldAnchor = anchor_;
    {
        // The block ends this reference before the step is moved out and popped. If the
        // replacement fails for want of memory, the step is still on its old stack.
        const Step &next = from.back();
        text_.replace(next.position, (forward ? next.removed : next.inserted).size(),
                      forward ? next.inserted : next.removed);
    }
    to.push_back(std::move(from.back()));
    from.pop_back();
    // Taken from its new place, as the one it came from no longer exists.
    const Step &step = to.back();
    const QString &out = forward ? step.removed : step.inserted;
    const QString &in = forward ? step.inserted : step.removed;
    UpdateDirection(step.position, out.size(), in.size());
    // An undo brings back the selection as it was before the edit, not just the caret.
    cursor_ = forward ? step.cursorAfter : step.cursorBefore;
    anchor_ = forward ? step.anchorAfter : step.anchorBefore;
    // Typing after an undo must start a new step rather than lengthen the one that is now last.
    merge_ = false;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, static_cast<int>(step.position), out, in);
        QAccessible::updateAccessibility(&event);
    }
    Commit(oldAnchor, oldCursor, true);
}

void TEdit::RemoveSelection(Step::Kind kind)
{
    if (hasSelectedText()) {
        Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), QString(), kind);
    }
}

void TEdit::MoveCursor(Position position, bool mark)
{
    // Every move of the caret ends the run, so typing on after it is undone separately. With mark
    // the anchor stays and the selection stretches from it.
    merge_ = false;
    SetAnchorAndCursor(mark ? anchor_ : position, position);
}

// Leaves merge_ alone: a caller that should end a run of typing does so itself.
void TEdit::SetAnchorAndCursor(Position anchor, Position cursor)
{
    const qsizetype oldCursor = cursor_;
    const qsizetype oldAnchor = anchor_;
    // Never between the halves of a pair: an edit there would leave one alone.
    cursor_ = CodePointStart(text_, cursor);
    anchor_ = CodePointStart(text_, anchor);
    Commit(oldAnchor, oldCursor, false);
}

// The common end of every change of text, caret or selection. It takes the old places because the
// members already hold the new ones, and settles the view before the first signal, so that a slot
// asking for a position gets a current answer. Text is reported first, then the selection, then
// the caret.
void TEdit::Commit(Position oldAnchor, Position oldCursor, bool textChanged)
{
    if (textChanged) {
        Invalidate();
    }
    EnsureCursorVisible();
    const bool hadSelection = oldCursor != oldAnchor;
    // Compares the edges in order, so swapping anchor and caret is no change. A caret going from 3
    // to 5 with nothing selected is none either, but losing a selection from 3 to 5 is one.
    const bool selectionMoved = (hadSelection || hasSelectedText()) &&
                                (std::min(oldCursor, oldAnchor) != std::min(cursor_, anchor_) ||
                                 std::max(oldCursor, oldAnchor) != std::max(cursor_, anchor_));
    if (textChanged) {
        // Needs this->, since the parameter hides the signal of the same name.
        emit this->textChanged(text_);
    }
    if (selectionMoved) {
        emit selectionChanged();
        // A selection made by mouse is offered when the button is released, so that a drag does
        // not write the clipboard at each move.
        if (byKey_ && hasSelectedText()) {
            OfferSelection();
        }
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, static_cast<int>(std::min(cursor_, anchor_)),
                                                static_cast<int>(std::max(cursor_, anchor_)));
            QAccessible::updateAccessibility(&event);
        }
    }
    if (cursor_ != oldCursor) {
        emit cursorPositionChanged(static_cast<int>(oldCursor), static_cast<int>(cursor_));
        if (QAccessible::isActive()) {
            QAccessibleTextCursorEvent event(this, static_cast<int>(cursor_));
            QAccessible::updateAccessibility(&event);
        }
    }
    // A call that changed nothing, such as Home at the very start, neither repaints nor restarts
    // the blinking.
    if (textChanged || selectionMoved || cursor_ != oldCursor) {
        ResetBlink();
        UpdateMicroFocus();
        update();
    }
}

// The grapheme boundary at or before position, looked for within 64 units on each side. Positions
// outside the text come back as its nearer end, so callers may pass a negative one.
Position TEdit::Boundary(Position position) const
{
    if (position <= 0) {
        return 0;
    }
    if (position >= text_.size()) {
        return text_.size();
    }
    const qsizetype from = CodePointStart(text_, std::max<qsizetype>(0, position - BoundaryReach));
    const qsizetype to = std::min(text_.size(), position + BoundaryReach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_.constData() + from, to - from);
    finder.setPosition(position - from);
    if (finder.isAtBoundary()) {
        return position;
    }
    const qsizetype previous = finder.toPreviousBoundary();
    // The finder takes the start of its stretch for a boundary whatever comes before it, so a 0
    // counts only where the stretch begins with the text.
    if (previous > 0 || (previous == 0 && from == 0)) {
        return from + previous;
    }
    // A cluster longer than the reach: cut between code points.
    return CodePointStart(text_, position);
}

// Where the caret goes from position in one step, by character or by word. At the text's end in
// that direction it stays; anywhere else the result differs from position, and deletions rely on
// that too.
Position TEdit::Stop(Position position, bool forward, QTextLayout::CursorMode mode) const
{
    Position stop = LayoutStop(position, forward, mode);
    // Off a pair's middle, which the layout offers for some pairs, on the way
    // the caret goes.
    if (CodePointStart(text_, stop) != stop) {
        // With a pair at 4 and 5, a stop at 5 becomes 6 going forward and 4 going back.
        stop += forward ? 1 : -1;
    }
    if (forward ? stop > position || position >= text_.size() : stop < position || position <= 0) {
        return stop;
    }
    // The layout offers no stop that moves: the caret still never sticks.
    return CharacterStop(position, forward);
}

Position TEdit::CharacterStop(Position position, bool forward) const
{
    // The next grapheme boundary in a short stretch, where it is not the
    // stretch's own edge; else the next code point.
    const qsizetype size = text_.size();
    const qsizetype from = CodePointStart(text_, std::max<qsizetype>(0, position - BoundaryReach));
    const qsizetype to = CodePointStart(text_, std::min(size, position + BoundaryReach));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_.constData() + from, to - from);
    finder.setPosition(position - from);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (next >= 0) {
        const qsizetype stop = from + next;
        // A boundary at a cut edge may be there only because of the cut; the text's own start and
        // end are real ones.
        const bool edge = (stop == from && from > 0) || (stop == to && to < size);
        if (!edge && CodePointStart(text_, stop) == stop &&
            (forward ? stop > position : stop < position)) {
            return stop;
        }
    }
    if (!forward) {
        // Going back from 6 over a pair at 4 and 5 gives 5, which is moved on to 4.
        return CodePointStart(text_, position - 1);
    }
    // From 4, position 5 is inside the pair, so the answer is 6; before an ordinary character it
    // is 5. Stop has already returned when position is the end of the text.
    return CodePointStart(text_, position + 1) == position + 1 ? position + 1 : position + 2;
}

Position TEdit::LayoutStop(Position position, bool forward, QTextLayout::CursorMode mode) const
{
    const qsizetype size = text_.size();
    if (forward ? position >= size : position <= 0) {
        return position;
    }
    // Looks 256 units to each side, then 1024, 4096 and so on up to Reach. A stop at the stretch's
    // edge may come from the cut, so it is believed only once the stretch is the whole text or the
    // limit is reached.
    for (qsizetype reach = 256;; reach *= 4) {
        const qsizetype from = CodePointStart(text_, std::max<qsizetype>(0, position - reach));
        const qsizetype to = CodePointStart(text_, std::min(size, position + reach));
        // No font and no line are needed: the stops follow from the characters alone.
        QTextLayout layout(text_.mid(from, to - from));
        const int local = static_cast<int>(position - from);
        const qsizetype found = from + (forward ? layout.nextCursorPosition(local, mode)
                                                : layout.previousCursorPosition(local, mode));
        const bool whole = from == 0 && to == size;
        if (whole || reach >= Reach || (forward ? found < to : found > from)) {
            return found;
        }
    }
}

// Lays out [from, to) as one unwrapped line, with the pre-edit inserted at the caret. Callers
// count layout positions from from, and past the caret the pre-edit's length comes on top.
std::unique_ptr<QTextLayout> TEdit::Layout(qsizetype from, qsizetype to) const
{
    QString shown = text_.mid(from, to - from);
    // As a line edit shows them: line breaks and other controls as blanks.
    for (QChar &c : shown) {
        // One character is swapped for one, so places in the layout still match places in the
        // text; a tab is left as it is.
        if ((c.unicode() < 0x20 && c.unicode() != 0x09) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter) {
            c = QLatin1Char(' ');
        }
    }
    auto layout = std::make_unique<QTextLayout>(shown, font());
    // The line always starts at the layout's left, whatever the direction; putting it at the right
    // edge is the work of CurrentView.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(TextDirection());
    option.setWrapMode(QTextOption::NoWrap);
    // Without this, blanks at the end would not count in the width, and text ending in many of
    // them would seem to fit.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (!preedit_.text.isEmpty() && cursor_ >= from && cursor_ <= to) {
        const int at = static_cast<int>(cursor_ - from);
        layout->setPreeditArea(at, preedit_.text);
        QList<QTextLayout::FormatRange> formats = preedit_.formats;
        for (QTextLayout::FormatRange &range : formats) {
            // The formats count from the start of the pre-edit, while the layout wants them from
            // its own start.
            range.start += at;
        }
        layout->setFormats(formats);
    }
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

// The earliest position from which everything up to end still fits the box: in 100 pixels with
// characters 8 wide and end at 50, 12 of them fit (96), so the answer is 38.
qsizetype TEdit::StartShowing(qsizetype end) const
{
    // The caret's own width is kept free, so that it can be seen after the last character.
    const qreal width =
        LineRect().width() - style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    for (qsizetype reach = Chunk;; reach *= 4) {
        const qsizetype from = Boundary(std::max<qsizetype>(0, end - reach));
        const auto layout = Layout(from, end);
        const QTextLine line = layout->lineAt(0);
        const qreal endX = line.cursorToX(static_cast<int>(end - from));
        // All of this stretch fits and there is more text before it, so the start may lie further
        // back: try again with four times as much.
        if (from > 0 && reach < Reach && std::abs(endX - line.cursorToX(0)) <= width) {
            continue;
        }
        int start = static_cast<int>(end - from);
        while (start > 0) {
            const int previous = layout->previousCursorPosition(start);
            // Distances are absolute because in right-to-left text x falls as the position rises.
            if (std::abs(endX - line.cursorToX(previous)) > width) {
                break;
            }
            start = previous;
        }
        return from + start;
    }
}

// Builds the layout on first use and then hands out the same one until Invalidate. The reference
// is to a member that the next build overwrites, so it should not be held across an Invalidate.
const TEdit::View &TEdit::CurrentView() const
{
    if (viewValid_) {
        return view_;
    }
    const QRect rect = LineRect();
    const qsizetype size = text_.size();
    view_.from = std::min(scroll_, size);
    for (qsizetype reach = Chunk;; reach *= 4) {
        qsizetype to = Boundary(std::min(size, view_.from + reach));
        // For a very long cluster Boundary can step back to the view's start; the plain reach then
        // keeps the view from being empty while text is left.
        if (to <= view_.from) {
            to = std::min(size, view_.from + reach);
        }
        view_.to = to;
        view_.layout = Layout(view_.from, to);
        // Lays out 2048 units, then 8192 and so on, until the line is wider than the box or the
        // text ends.
        if (to == size || reach >= Reach ||
            view_.layout->lineAt(0).naturalTextWidth() > rect.width()) {
            break;
        }
    }
    const QTextLine line = view_.layout->lineAt(0);
    const qreal natural = line.naturalTextWidth();
    // Only a text shown whole is aligned: 30 pixels of text in a rectangle at 4, 100 wide, start
    // at 4 + 100 - 30 = 74 on the right. Otherwise the view's first position is set against the
    // edge the text begins at.
    if (view_.from == 0 && view_.to == size && natural <= rect.width()) {
        view_.offset = AlignedRight() ? rect.x() + rect.width() - natural : rect.x();
    } else if (TextDirection() == Qt::RightToLeft) {
        view_.offset = rect.x() + rect.width() - line.cursorToX(0);
    } else {
        view_.offset = rect.x() - line.cursorToX(0);
    }
    viewValid_ = true;
    return view_;
}

void TEdit::Invalidate()
{
    viewValid_ = false;
}

// Changes scroll_ as little as it can, in three checks: the caret before the view, the caret
// beyond its far edge, and blank space after the text's end. Each ends in Invalidate when it
// scrolls, so the next one measures a fresh view.
void TEdit::EnsureCursorVisible()
{
    const qreal width =
        LineRect().width() - style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const qsizetype size = text_.size();
    if (cursor_ < scroll_ || scroll_ > size) {
        // The view now starts at the caret's character, never inside a grapheme that could be
        // found within reach.
        scroll_ = Boundary(std::min(cursor_, size));
        Invalidate();
    }
    {
        const View &view = CurrentView();
        const QTextLine line = view.layout->lineAt(0);
        if (cursor_ > view.to || std::abs(line.cursorToX(static_cast<int>(cursor_ - view.from)) -
                                          line.cursorToX(0)) > width) {
            // The caret ends up at the far edge, with as much text before it as fits.
            scroll_ = StartShowing(cursor_);
            Invalidate();
        }
    }
    if (scroll_ > 0) {
        // No blank after the end while text before the view could fill it.
        const View &view = CurrentView();
        const QTextLine line = view.layout->lineAt(0);
        if (view.to == size && std::abs(line.cursorToX(static_cast<int>(size - view.from)) -
                                        line.cursorToX(0)) < width) {
            scroll_ = StartShowing(size);
            Invalidate();
        }
    }
}

QRect TEdit::CursorRect() const
{
    const View &view = CurrentView();
    const QRect line = LineRect();
    const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    qreal x = view.offset;
    // Outside the laid-out stretch the caret has no x of its own, and the rectangle stays at the
    // line's origin.
    if (cursor_ >= view.from && cursor_ <= view.to) {
        x += view.layout->lineAt(0).cursorToX(static_cast<int>(cursor_ - view.from) +
                                              preedit_.cursor);
    }
    return QRect(qRound(x), line.y(), cursorWidth, line.height());
}

QRect TEdit::CharacterRect(Position position) const
{
    const View &view = CurrentView();
    const QRect line = LineRect();
    const qsizetype size = text_.size();
    position = std::clamp<qsizetype>(position, 0, size);
    const bool ltr = TextDirection() == Qt::LeftToRight;
    // Outside the view a character gets a strip one pixel wide just beyond the box, on the side
    // where it lies: in left-to-right text at x = -1 when before the view and at width() when
    // after it; right to left the other way round.
    if (position < view.from || (position >= view.to && position < size)) {
        const bool left = (position < view.from) == ltr;
        return QRect(left ? -1 : width(), line.y(), 1, line.height());
    }
    // Past the caret, the layout holds the pre-edit too.
    const int shift =
        !preedit_.text.isEmpty() && position > cursor_ ? static_cast<int>(preedit_.text.size()) : 0;
    const int index = static_cast<int>(position - view.from) + shift;
    const QTextLine textLine = view.layout->lineAt(0);
    const qreal x = textLine.cursorToX(index);
    // The end: a blank's width, on the side the text runs.
    qreal advance = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    if (!ltr) {
        advance = -advance;
    }
    // Measured to the next caret stop, so a letter with its marks counts as one; right to left the
    // result is negative.
    if (position < size) {
        advance = textLine.cursorToX(view.layout->nextCursorPosition(index)) - x;
    }
    // Taking the smaller x and the absolute width turns an advance of -8 at 30 into a rectangle
    // from 22, 8 wide. A character with no width still gets one pixel.
    return QRectF(view.offset + std::min(x, x + advance), line.y(),
                  std::max<qreal>(std::abs(advance), 1), line.height())
        .toAlignedRect();
}

int TEdit::PositionAt(const QPoint &point) const
{
    const View &view = CurrentView();
    const QRect line = LineRect();
    // Beyond the edge the text begins at, one character more: dragging there
    // scrolls.
    const bool ltr = TextDirection() == Qt::LeftToRight;
    if (view.from > 0 && (ltr ? point.x() < line.left() : point.x() > line.right())) {
        return static_cast<int>(Stop(view.from, false, QTextLayout::SkipCharacters));
    }
    // The nearest cursor stop, measured stop by stop: Qt's own hit test goes
    // wrong on marks drawn from a fallback font.
    const QTextLine textLine = view.layout->lineAt(0);
    const qreal x = point.x() - view.offset;
    const int length = static_cast<int>(view.to - view.from);
    int nearest = 0;
    qreal distance = std::abs(textLine.cursorToX(0) - x);
    for (int stop = view.layout->nextCursorPosition(0);;
         stop = view.layout->nextCursorPosition(stop)) {
        const qreal away = std::abs(textLine.cursorToX(stop) - x);
        // On a tie the earlier stop is kept.
        if (away < distance) {
            distance = away;
            nearest = stop;
        }
        // Tested after measuring, so the end of the view can be the nearest stop as well.
        if (stop >= length) {
            break;
        }
    }
    return static_cast<int>(view.from + nearest);
}

void TEdit::ResetBlink()
{
    blink_.Restart();
}

void TEdit::UpdateMicroFocus()
{
    if (hasFocus()) {
        updateMicroFocus();
    }
}

bool TEdit::event(QEvent *event)
{
    // Tells Commit that a selection comes from the keyboard, also for events handled within the
    // key press. The old value returns on every way out, an exception included.
    const QScopedValueRollback<bool> byKey(byKey_, byKey_ || event->type() == QEvent::KeyPress);
    // Every edit by the user comes through here: one that cannot be made has
    // changed nothing, and the user is told once it has returned.
    return TApplication::RunTextBoxEvent([this, event] {
        if (TextBoxInput::TakeShortcutOverride(event, !readOnly_, false)) {
            return true;
        }
        return QWidget::event(event);
    });
}

void TEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // The size hint, the widths in the view and so the scroll position all depend on the font
        // and the style.
        updateGeometry();
        Invalidate();
        EnsureCursorVisible();
        update();
        break;
    case QEvent::LayoutDirectionChange:
        // The direction decides the edge the text is set against, which is stored in the view.
        Invalidate();
        EnsureCursorVisible();
        update();
        break;
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        // Colours are read when painting and are not part of the layout, so a repaint is enough.
        update();
        break;
    default:
        break;
    }
}

void TEdit::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The whole text is selected whenever the focus comes other than by a
    // click: by Tab, Shift+Tab, an arrow key, or as the first focus. Coming
    // back to the window or from a pop-up menu leaves the selection alone.
    if (FocusCameByKeyboard(event)) {
        selectAll();
    }
    ResetBlink();
    update();
}

void TEdit::focusOutEvent(QFocusEvent *event)
{
    // The selection stays when the focus leaves, so a result selected in a
    // box survives a click on a button.
    QWidget::focusOutEvent(event);
    blink_.Stop();
    // A drag cut short by losing the focus is over, even if the mouse button is still held.
    selecting_ = false;
    wordStart_ = wordEnd_ = -1;
    update();
}

void TEdit::keyPressEvent(QKeyEvent *event)
{
    using KeyCommands::Command;
    // The tests below run in order: history and clipboard keys, keys left to the window, the
    // removal of a selection, then plain moves, deletions and typing. What is ignored goes on to
    // the parent; the rest is accepted even where it changes nothing.
    const KeyCommands::KeyCommand key = KeyCommands::CommandOf(event);
    const bool selection = hasSelectedText();
    // Worked out before the edit, because the kind depends on whether something was selected. A
    // step of its own becomes Step::Other, which Replace never joins.
    const Step::Kind kind = [&] {
        switch (KeyCommands::UndoKindOf(key.command, selection)) {
        case KeyCommands::UndoKind::Typing:
            return Step::Typing;
        case KeyCommands::UndoKind::Erasing:
            return Step::Erasing;
        case KeyCommands::UndoKind::Own:
            break;
        }
        return Step::Other;
    }();
    const QTextLayout::CursorMode mode =
        KeyCommands::ByWord(key.command) ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;

    if (EditMenu::RunKey(event, Actions())) {
        // The history, the clipboard, Select All.
    } else if (KeyCommands::MultiLineOnly(key.command) ||
               (KeyCommands::Edits(key.command) && readOnly_)) {
        // Enter, Up, Down and the rest go to the window.
        event->ignore();
        return;
    } else if (KeyCommands::RemovesSelection(key.command, selection)) {
        RemoveSelection(kind);
    } else {
        switch (key.command) {
        case Command::CharacterLeft:
        case Command::CharacterRight:
        case Command::WordLeft:
        case Command::WordRight: {
            const bool forward =
                KeyCommands::Forward(key.command, TextDirection() == Qt::RightToLeft);
            // With 3 to 7 selected, a step forward goes to 7 and a step back to 3, wherever the
            // caret was.
            if (KeyCommands::CollapsesSelection(key, selection)) {
                MoveCursor(forward ? std::max(cursor_, anchor_) : std::min(cursor_, anchor_),
                           false);
            } else {
                MoveCursor(Stop(cursor_, forward, mode), key.select);
            }
            break;
        }
        case Command::LineStart:
        case Command::DocumentStart:
            home(key.select);
            break;
        case Command::LineEnd:
        case Command::DocumentEnd:
            end(key.select);
            break;
        case Command::DeleteCharacterBack:
            // At the start there is nothing to erase, and position -1 must not reach Replace.
            if (cursor_ > 0) {
                // One code point back, so a mark typed last goes alone.
                Replace(CodePointStart(text_, cursor_ - 1), cursor_, QString(), kind);
            }
            break;
        case Command::DeleteWordBack:
            // At the start Stop returns the caret's own position, and Replace does nothing with an
            // empty range.
            Replace(Stop(cursor_, false, mode), cursor_, QString(), kind);
            break;
        case Command::DeleteCharacterForward:
        case Command::DeleteWordForward:
            Replace(cursor_, Stop(cursor_, true, mode), QString(), kind);
            break;
        default: {
            const QString typed = TextBoxInput::TypedText(event);
            if (typed.isEmpty() || readOnly_) {
                // Escape and the rest go to the window.
                event->ignore();
                return;
            }
            // Typing over a selection starts a step, and the keys typed after it join that one: a
            // single undo brings the replaced text back.
            if (selection) {
                CloseStep();
            }
            Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), typed, kind);
            break;
        }
        }
    }
    event->accept();
}

void TEdit::inputMethodEvent(QInputMethodEvent *event)
{
    if (readOnly_) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // Unless the input method names a range, its text takes the place of the selection.
        qsizetype from = std::min(cursor_, anchor_);
        qsizetype count = std::abs(cursor_ - anchor_);
        if (event->replacementStart() != 0 || event->replacementLength() > 0) {
            // The range is given relative to the caret: start -2 and length 2 with the caret at 10
            // replace [8, 10). Both ends are kept inside the text.
            from = std::clamp<qsizetype>(cursor_ + event->replacementStart(), 0, text_.size());
            count = std::clamp<qsizetype>(event->replacementLength(), 0, text_.size() - from);
        }
        // Commits merge as typed keys do: a word composed piece by piece goes
        // back in one step. One that replaces text starts a step, as typing
        // over a selection does.
        if (count > 0) {
            CloseStep();
        }
        Replace(from, from + count, event->commitString(), Step::Typing);
    }
    // An input method that marks its candidate itself hides the caret.
    preedit_ = TextBoxInput::PreeditOf(event);
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Selection && preedit_.text.isEmpty()) {
            setSelection(attribute.start, attribute.length);
        }
    }
    // The layout contains the pre-edit, so it is rebuilt even when the text itself is unchanged.
    Invalidate();
    EnsureCursorVisible();
    UpdateMicroFocus();
    update();
}

QVariant TEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods see the text around the caret, not all of it.
    const qsizetype from = Boundary(cursor_ - SurroundingReach);
    const qsizetype to = Boundary(std::min(text_.size(), cursor_ + SurroundingReach));
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled() && !readOnly_;
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return CursorRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(cursor_ - from);
    case Qt::ImAnchorPosition:
        // An anchor outside the stretch is reported at its nearer end, so that it stays an index
        // into the text handed out.
        return static_cast<int>(std::clamp(anchor_, from, to) - from);
    case Qt::ImSurroundingText:
        return text_.mid(from, to - from);
    case Qt::ImTextBeforeCursor:
        return text_.mid(from, cursor_ - from);
    case Qt::ImTextAfterCursor:
        return text_.mid(cursor_, to - cursor_);
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImMaximumTextLength:
        // An invalid value: no maximum is reported.
        return QVariant();
    case Qt::ImReadOnly:
        return readOnly_;
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TEdit::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The timer runs from the last double click, so a press in time and near the same point is
        // the third click. Without the distance test, a quick click elsewhere would select
        // everything.
        if (tripleClick_.isActive() &&
            (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            selectAll();
            tripleClick_.stop();
            wordStart_ = wordEnd_ = -1;
            return;
        }
        wordStart_ = wordEnd_ = -1;
        selecting_ = true;
        // With Shift the anchor stays, and the click stretches the selection to the point.
        MoveCursor(PositionAt(point), event->modifiers() & Qt::ShiftModifier);
        event->accept();
    } else if (event->button() == Qt::MiddleButton && !readOnly_ &&
               QApplication::clipboard()->supportsSelection()) {
        // The caret goes to the click only with the text, so that a paste
        // that cannot be made leaves it where it was.
        const QString pasted = QApplication::clipboard()->text(QClipboard::Selection);
        const Position at = PositionAt(point);
        if (pasted.isEmpty()) {
            MoveCursor(at, false);
        } else {
            // The text goes in at the click, not over the selection, which is merely dropped by
            // the change.
            Replace(at, at, pasted, Step::Other);
        }
        event->accept();
    } else {
        QWidget::mousePressEvent(event);
    }
}

void TEdit::mouseMoveEvent(QMouseEvent *event)
{
    // wordStart_ is -1 except after a double click, so this tells a drag by words from one by
    // characters.
    if (wordStart_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        ExtendByWords(PositionAt(event->position().toPoint()));
    } else if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        MoveCursor(PositionAt(event->position().toPoint()), true);
    }
}

void TEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
        wordStart_ = wordEnd_ = -1;
        if (hasSelectedText()) {
            OfferSelection();
        }
    }
}

// The word at a position, as [start, end). In "foo bar" at 4, stepping back from 5 gives 4, so the
// first letter already counts as inside its word.
void TEdit::WordAt(Position at, Position *start, Position *end) const
{
    *start = Stop(std::min(at + 1, text_.size()), false, QTextLayout::SkipWords);
    *end = Stop(*start, true, QTextLayout::SkipWords);
    // In "foo bar" at 1, the word step ends at 4, after the blank, and is trimmed to 3. The trim
    // never goes below the position asked about or the word's start.
    while (*end > at && *end > *start && text_.at(*end - 1).isSpace()) {
        --*end;
    }
}

void TEdit::ExtendByWords(Position at)
{
    // To the nearer edge of the word under the pointer, the word first
    // selected kept whichever way the drag goes.
    Position start = 0;
    Position end = 0;
    WordAt(at, &start, &end);
    // wordStart_ and wordEnd_ keep the word double-clicked during the whole drag, so the pointer
    // can cross it and select the other way.
    const auto [anchor, cursor] = TextBoxInput::DragByWords(at, start, end, wordStart_, wordEnd_);
    SetAnchorAndCursor(anchor, cursor);
}

void TEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The word under the pointer, without the blanks after it; a drag from
    // here on goes by words.
    WordAt(PositionAt(event->position().toPoint()), &wordStart_, &wordEnd_);
    merge_ = false;
    SetAnchorAndCursor(wordStart_, wordEnd_);
    // The moves that follow go by words, so the drag by characters is switched off.
    selecting_ = false;
    tripleClickPoint_ = event->position().toPoint();
    // Starts the wait for a third click, which mousePressEvent checks and timerEvent ends.
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    if (hasSelectedText()) {
        OfferSelection();
    }
}

EditMenu::Actions TEdit::Actions()
{
    // Delete from the menu is undone by itself, as a cut is.
    return EditMenu::ActionsOf(this, [this] { RemoveSelection(Step::Other); });
}

QMenu *TEdit::CreateContextMenu()
{
    EditMenu::State state;
    state.editable = !readOnly_;
    state.canUndo = isUndoAvailable();
    state.canRedo = isRedoAvailable();
    state.hasSelection = hasSelectedText();
    state.canPaste = !QApplication::clipboard()->text().isEmpty();
    // Off for an empty text, and when everything is selected already.
    state.canSelectAll = !text_.isEmpty() && selectionLength() != text_.size();
    // Qt's own words for a line edit's menu, so they come translated alike.
    return EditMenu::Create(this, "QLineEdit", state, Actions(), false);
}

void TEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes; until then it
    // belongs to the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!readOnly_ && event->mimeData()->hasText()) {
        event->acceptProposedAction();
        // Where the text would land is marked apart from the caret, which stays in place with its
        // selection until the drop.
        dropCaret_ = PositionAt(event->position().toPoint());
        update();
    }
}

void TEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!readOnly_ && event->mimeData()->hasText()) {
        event->acceptProposedAction();
        dropCaret_ = PositionAt(event->position().toPoint());
        update();
    } else {
        event->ignore();
    }
}

void TEdit::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_UNUSED(event);
    // -1 lies before every view, so paintEvent draws no drop mark.
    dropCaret_ = -1;
    update();
}

void TEdit::dropEvent(QDropEvent *event)
{
    // Done before the checks, so that the mark also goes away when the drop is refused.
    dropCaret_ = -1;
    update();
    // Dropped text goes in where it was let go, as one step.
    if (readOnly_ || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    // Given as a mouse focus so that focusInEvent does not take it for the keyboard's and select
    // the whole text.
    setFocus(Qt::MouseFocusReason);
    const QString dropped = event->mimeData()->text();
    const Position at = PositionAt(event->position().toPoint());
    if (dropped.isEmpty()) {
        MoveCursor(at, false);
    } else {
        // The text goes in at the point of the drop, and what was selected stays in the text.
        Replace(at, at, dropped, Step::Other);
    }
    event->acceptProposedAction();
}

void TEdit::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QStyleOptionFrame option;
    InitStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);

    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The layout usually reaches beyond the box, so drawing is held to the contents and leaves the
    // frame alone.
    painter.setClipRect(contents);
    const View &view = CurrentView();
    const QRect line = LineRect();
    const QTextLine textLine = view.layout->lineAt(0);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette colours = palette();
    painter.setPen(colours.color(group, QPalette::Text));

    QList<QTextLayout::FormatRange> selections;
    // The layout knows just the view's text: with 90 to 140 selected and a view from 100 to 200,
    // the highlighted range starts at 0 and is 40 long.
    const qsizetype start = std::max(std::min(cursor_, anchor_), view.from);
    const qsizetype end = std::min(std::max(cursor_, anchor_), view.to);
    if (end > start) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start - view.from);
        range.length = static_cast<int>(end - start);
        range.format.setBackground(colours.brush(group, QPalette::Highlight));
        range.format.setForeground(colours.brush(group, QPalette::HighlightedText));
        selections << range;
    }
    // A fallback font can make the line's ascent greater than the box font's; moving the line up
    // by the difference keeps the baseline in place.
    const QPointF origin(view.offset,
                         line.y() - (textLine.ascent() - QFontMetricsF(font()).ascent()));
    view.layout->draw(&painter, origin, selections, contents);
    const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    // The caret shows only with the focus, in a box that can be edited, in the visible half of the
    // blink, unless the input method hides it, and within the laid-out stretch.
    if (hasFocus() && !readOnly_ && blink_.Shown() && preedit_.caretShown && cursor_ >= view.from &&
        cursor_ <= view.to) {
        view.layout->drawCursor(
            &painter, origin, static_cast<int>(cursor_ - view.from) + preedit_.cursor, cursorWidth);
    }
    // Where dragged text would land, whatever the focus.
    if (dropCaret_ >= view.from && dropCaret_ <= view.to) {
        view.layout->drawCursor(&painter, origin, static_cast<int>(dropCaret_ - view.from),
                                cursorWidth);
    }
}

void TEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width changes what fits, and the caret may now lie outside the view.
    Invalidate();
    EnsureCursorVisible();
}

void TEdit::timerEvent(QTimerEvent *event)
{
    if (blink_.TimerEvent(event)) {
        return;
    }
    // The time for a third click has run out, so the next press is an ordinary one.
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else {
        QWidget::timerEvent(event);
    }
}
