// The memo's widget. Hard because of the keystroke at 100 MB (the memo's own
// part within 1-2 ms beside the handler's two reads of the whole text): no
// step here reads or lays out more than the blocks in view, and positions are
// mapped through the store's checkpoints, never by counting from the start.
#include "TMemo.h"

#include "text/LibraryForm.h"
#include "text/MemoBytes.h"
#include "toolkit/SysUtils.h"
#include "toolkit/TApplication.h"
#include "toolkit/memo/TMemoAccessible.h"
#include "toolkit/textbox/EditMenu.h"
#include "toolkit/textbox/KeyCommands.h"
#include "toolkit/textbox/SelectionHighlight.h"
#include "toolkit/textbox/TextBoxInput.h"
#include "toolkit/textbox/X11SelectionBytes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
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
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace {

// Space between the frame and the text, as Qt's own editors leave it.
constexpr int Margin = 4;
// Milliseconds between the lines a held selection drag scrolls.
constexpr int AutoScrollInterval = 50;

const QString &Utf8Text()
{
    static const QString format = QStringLiteral("text/plain;charset=utf-8");
    return format;
}

} // namespace

TMemo::TMemo(QWidget *parent) : QWidget(parent)
{
    MemoAccessibility::Install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The selection stays when the focus leaves, shown only when it is back.
    HideSelectionWhileUnfocused(this);
    const int frame = FrameWidth();
    setContentsMargins(frame, frame, frame, frame);
    view_.SetFont(font());
    UpdateWidth();
}

TMemo::~TMemo() = default;

String TMemo::Text() const
{
    return store_.Text();
}

void TMemo::SetText(const String &text)
{
    String written;
    try {
        written = NormaliseToLibraryForm(text);
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
    Write(std::move(written));
}

void TMemo::SetLibraryText(QByteArrayView text)
{
    Q_ASSERT_X(IsLibraryForm(text), "TMemo::SetLibraryText", "not library form");
    if (text == store_.Bytes()) {
        return;
    }
    String written;
    try {
        // Straight into a buffer the store takes as it is: one copy.
        written = MemoStore::Buffer(text.size());
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
    if (!text.isEmpty()) {
        std::memcpy(written.data(), text.data(), std::size_t(text.size()));
    }
    Write(std::move(written));
}

void TMemo::Write(String written)
{
    MemoChange change;
    try {
        if (!undo_.Write(store_, std::move(written), {AnchorPosition(), CaretPosition()}, {0, 0},
                         &change)) {
            return;
        }
    } catch (const std::bad_alloc &) {
        throw EOutOfMemory();
    }
    // A new text starts at its top, as a freshly written text box does.
    top_ = 0;
    AfterEdit(change, 0, 0);
}

Position TMemo::Length() const
{
    return store_.Length();
}

QString TMemo::TextBetween(Position from, Position to) const
{
    return to > from ? store_.TextBetween(from, to) : QString();
}

Position TMemo::CaretPosition() const
{
    return store_.PositionOf(caret_);
}

Position TMemo::AnchorPosition() const
{
    return anchor_ == caret_ ? CaretPosition() : store_.PositionOf(anchor_);
}

void TMemo::SetSelection(Position anchor, Position caret)
{
    undo_.EndMerge();
    SetAnchorAndCaret(store_.OffsetOf(anchor), store_.OffsetOf(caret));
}

bool TMemo::LineTop(const MemoView::Line &target, qreal *y) const
{
    // Walked from the top line, a few boxes' worth at most: further off, the
    // line is just out of view.
    constexpr int reach = 64;
    const qsizetype start = view_.LineStart(target);
    MemoView::Line line = view_.LineAt(top_);
    qreal top = TextRect().top();
    if (start >= top_) {
        for (int i = 0; i < reach; ++i) {
            if (view_.LineStart(line) == start) {
                *y = top;
                return true;
            }
            top += view_.LineHeight(line);
            if (!view_.NextLine(line)) {
                break;
            }
        }
        *y = std::max<qreal>(top, contentsRect().bottom() + 1);
        return false;
    }
    for (int i = 0; i < reach && view_.PreviousLine(line); ++i) {
        top -= view_.LineHeight(line);
        if (view_.LineStart(line) == start) {
            *y = top;
            return true;
        }
    }
    *y = std::min(top, TextRect().top() - view_.LineHeight(target));
    return false;
}

QRect TMemo::CaretRect() const
{
    const int width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const int left = TextRect().left();
    const MemoView::Line line = view_.LineAt(caret_);
    const QTextLine text = line.block->layout.lineAt(line.line);
    const int x =
        left + qRound(text.cursorToX(view_.IndexOf(*line.block, caret_) + preedit_.cursor));
    const int height = qRound(text.height());
    qreal y = 0;
    LineTop(line, &y);
    return QRect(x, qRound(y), width, height);
}

QRect TMemo::CharacterRect(Position position) const
{
    const qsizetype offset = store_.OffsetOf(position);
    const MemoView::Line line = view_.LineAt(offset);
    const MemoView::Block &block = *line.block;
    const QTextLine text = block.layout.lineAt(line.line);
    const int index = view_.IndexOf(block, offset);
    const qreal x = text.cursorToX(index);
    // A line break, or the end: a blank's width, on the side the line runs.
    qreal width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    if (block.layout.textOption().textDirection() == Qt::RightToLeft) {
        width = -width;
    }
    const int next = block.layout.nextCursorPosition(index);
    if (offset < block.end && next <= text.textStart() + text.textLength()) {
        width = text.cursorToX(next) - x;
    }
    qreal y = 0;
    LineTop(line, &y);
    const qreal left = TextRect().left() + std::min(x, x + width);
    return QRectF(left, y, std::max<qreal>(std::abs(width), 1), text.height()).toAlignedRect();
}

Position TMemo::PositionAt(const QPoint &point) const
{
    return store_.PositionOf(OffsetAtPoint(point));
}

std::pair<Position, Position> TMemo::ShownLine(Position position) const
{
    MemoView::Line line = view_.LineAt(store_.OffsetOf(position));
    const ByteOffset start = view_.LineStart(line);
    const ByteOffset end = view_.NextLine(line) ? view_.LineStart(line) : store_.Size();
    return {store_.PositionOf(start), store_.PositionOf(end)};
}

Position TMemo::TopPosition() const
{
    return store_.PositionOf(top_);
}

qreal TMemo::WrapWidth() const
{
    return std::max(TextRect().width(), 1);
}

void TMemo::selectAll()
{
    undo_.EndMerge();
    SetAnchorAndCaret(0, store_.Size());
}

void TMemo::copy()
{
    if (caret_ != anchor_) {
        QApplication::clipboard()->setMimeData(MimeDataFromSelection());
    }
}

void TMemo::cut()
{
    if (caret_ != anchor_) {
        copy();
        ReplaceSelection(String(), MemoUndo::Merge::Typing);
    }
}

void TMemo::paste()
{
    InsertFromClipboard(QClipboard::Clipboard);
}

void TMemo::undo()
{
    MemoUndoOutcome outcome;
    if (undo_.Undo(store_, &outcome)) {
        AfterEdit(outcome.change, store_.OffsetOf(outcome.selection.anchor),
                  store_.OffsetOf(outcome.selection.caret));
    }
    ReportAvailability();
}

void TMemo::redo()
{
    MemoUndoOutcome outcome;
    if (undo_.Redo(store_, &outcome)) {
        AfterEdit(outcome.change, store_.OffsetOf(outcome.selection.anchor),
                  store_.OffsetOf(outcome.selection.caret));
    }
    ReportAvailability();
}

void TMemo::setUndoRedoEnabled(bool enable)
{
    undo_.SetEnabled(enable);
    ReportAvailability();
}

QSize TMemo::sizeHint() const
{
    return QSize(256, 192);
}

QSize TMemo::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int frame = 2 * (FrameWidth() + Margin);
    return QSize(metrics.maxWidth() + frame, metrics.height() + frame);
}

int TMemo::FrameWidth() const
{
    return style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
}

QRect TMemo::TextRect() const
{
    return contentsRect().adjusted(Margin, Margin, -Margin, -Margin);
}

void TMemo::UpdateWidth()
{
    view_.SetWidth(TextRect().width());
}

void TMemo::ReplaceSelection(String text, MemoUndo::Merge merge)
{
    Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), std::move(text), merge);
}

void TMemo::Replace(ByteOffset from, ByteOffset to, String text, MemoUndo::Merge merge)
{
    if (store_.Bytes().sliced(from, to - from) == QByteArrayView(text)) {
        // The same text over itself: nothing changes but the caret.
        if (from != to || !text.isEmpty()) {
            undo_.EndMerge();
            SetAnchorAndCaret(to, to);
        }
        return;
    }
    const ByteOffset end = from + text.size();
    const MemoChange change =
        undo_.Edit(store_, from, to, std::move(text), {AnchorPosition(), CaretPosition()}, merge);
    AfterEdit(change, end, end);
}

void TMemo::AfterEdit(const MemoChange &change, ByteOffset anchor, ByteOffset caret)
{
    // The order is the rule that OnChange comes once after every change, by
    // the user or the program, before the change returns: first the memo
    // itself follows the new text (so a handler that reads the memo or asks
    // for its caret sees it whole), then the world is told.
    const qsizetype oldAnchor = anchor_;
    const qsizetype oldCaret = caret_;
    // FollowEdit moves the caret before it lays anything out: should the
    // layout want memory it cannot have, the edit stands and is told of all
    // the same.
    std::exception_ptr layoutError;
    try {
        FollowEdit(change, anchor, caret);
    } catch (const std::bad_alloc &) {
        layoutError = std::current_exception();
    }
    AnnounceEdit(change, oldAnchor, oldCaret);
    if (layoutError) {
        std::rethrow_exception(layoutError);
    }
}

void TMemo::FollowEdit(const MemoChange &change, ByteOffset anchor, ByteOffset caret)
{
    view_.Changed(change);
    const qsizetype removedEnd = change.offset + change.removedBytes;
    if (top_ >= removedEnd && top_ > change.offset) {
        top_ += change.insertedBytes - change.removedBytes;
    } else if (top_ > change.offset) {
        top_ = change.offset;
    }
    caret_ = std::clamp<qsizetype>(caret, 0, store_.Size());
    anchor_ = std::clamp<qsizetype>(anchor, 0, store_.Size());
    stickyX_ = -1;
    if (!preedit_.text.isEmpty()) {
        view_.SetPreedit(caret_, preedit_.text, preedit_.formats);
    }
    FixTop();
    EnsureCaretVisible();
}

void TMemo::AnnounceEdit(const MemoChange &change, ByteOffset oldAnchor, ByteOffset oldCaret)
{
    // Assistive technology hears of the change before any handler can make
    // another; then OnChange, then the caret and selection it moved.
    MemoAccessibility::TextReplaced(this, *this, change.position, change.removedLength,
                                    change.insertedLength);
    emit OnChange(this);
    if (oldCaret != oldAnchor || caret_ != anchor_) {
        emit selectionChanged();
        MemoAccessibility::SelectionChanged(this, *this);
    }
    if (oldCaret != caret_ || change.offset <= caret_) {
        emit cursorPositionChanged();
        MemoAccessibility::CaretMoved(this, *this);
    }
    ReportAvailability();
    ResetBlink();
    UpdateMicroFocus();
    update();
}

void TMemo::ReportAvailability()
{
    const bool canUndo = undo_.CanUndo();
    const bool canRedo = undo_.CanRedo();
    if (canUndo != couldUndo_) {
        couldUndo_ = canUndo;
        emit undoAvailable(canUndo);
    }
    if (canRedo != couldRedo_) {
        couldRedo_ = canRedo;
        emit redoAvailable(canRedo);
    }
}

String TMemo::SelectedBytes() const
{
    const qsizetype from = std::min(caret_, anchor_);
    return store_.Bytes().sliced(from, std::max(caret_, anchor_) - from).toByteArray();
}

QMimeData *TMemo::MimeDataFromSelection() const
{
    // The raw text, no-break spaces kept, with the system's line breaks; as
    // UTF-8 bytes, which Qt gives out as text too.
    String bytes = SelectedBytes().replace("\r\n", "\n");
    auto data = std::make_unique<QMimeData>();
    data->setData(Utf8Text(), bytes);
    data->setData(QStringLiteral("text/plain"), bytes);
    return data.release();
}

void TMemo::OfferSelection()
{
    if (QApplication::clipboard()->supportsSelection()) {
        QApplication::clipboard()->setMimeData(MimeDataFromSelection(), QClipboard::Selection);
    }
}

void TMemo::InsertFromMimeData(const QMimeData *source, ByteOffset at)
{
    if (source == nullptr) {
        return;
    }
    // Bytes when offered: no detour through UTF-16 for a long paste.
    if (source->hasFormat(Utf8Text())) {
        InsertText(NormaliseToLibraryForm(source->data(Utf8Text())), at);
    } else if (source->hasText()) {
        InsertText(NormaliseToLibraryForm(QStringView(source->text())), at);
    }
}

void TMemo::InsertFromClipboard(QClipboard::Mode mode, ByteOffset at)
{
    const QMimeData *source = QApplication::clipboard()->mimeData(mode);
    if (source == nullptr) {
        return;
    }
    // Most X programs offer text as UTF8_STRING alone, which Qt gives only
    // decoded: the owner is asked for the bytes themselves.
    if (!source->hasFormat(Utf8Text()) && source->hasText()) {
        if (std::optional<X11SelectionBytes::Bytes> read = X11SelectionBytes::Read(mode)) {
            // Held nowhere else, the bytes become the store's own when they
            // are the whole text: no copy.
            InsertText(read->libraryForm ? std::move(read->bytes)
                                         : NormaliseToLibraryForm(read->bytes),
                       at);
            return;
        }
    }
    InsertFromMimeData(source, at);
}

void TMemo::InsertText(String text, ByteOffset at)
{
    if (at >= 0) {
        // At a point: the caret goes there only with the text, so that a
        // paste that cannot be made leaves it where it was.
        if (text.isEmpty()) {
            MoveCaret(at, false);
        } else {
            undo_.EndMerge();
            Replace(at, at, std::move(text), MemoUndo::Merge::Block);
        }
    } else if (!text.isEmpty() || caret_ != anchor_) {
        undo_.EndMerge();
        ReplaceSelection(std::move(text), MemoUndo::Merge::Block);
    }
}

void TMemo::MoveCaret(ByteOffset offset, bool keepAnchor)
{
    undo_.EndMerge();
    SetAnchorAndCaret(keepAnchor ? anchor_ : offset, offset);
}

void TMemo::SetAnchorAndCaret(ByteOffset anchor, ByteOffset caret)
{
    const qsizetype oldCaret = caret_;
    const qsizetype oldAnchor = anchor_;
    caret_ = store_.CharacterStart(caret);
    anchor_ = store_.CharacterStart(anchor);
    stickyX_ = -1;
    AfterCaretMove(oldAnchor, oldCaret);
}

void TMemo::AfterCaretMove(ByteOffset oldAnchor, ByteOffset oldCaret)
{
    EnsureCaretVisible();
    const bool hadSelection = oldCaret != oldAnchor;
    const bool selectionMoved = (hadSelection || caret_ != anchor_) &&
                                (std::min(oldCaret, oldAnchor) != std::min(caret_, anchor_) ||
                                 std::max(oldCaret, oldAnchor) != std::max(caret_, anchor_));
    if (selectionMoved) {
        emit selectionChanged();
        MemoAccessibility::SelectionChanged(this, *this);
        if (byKey_ && caret_ != anchor_) {
            OfferSelection();
        }
    }
    if (caret_ != oldCaret) {
        emit cursorPositionChanged();
        MemoAccessibility::CaretMoved(this, *this);
    }
    if (selectionMoved || caret_ != oldCaret) {
        ResetBlink();
        UpdateMicroFocus();
        update();
    }
}

template <class F> void TMemo::ForEachVisibleLine(F f) const
{
    const QRect area = contentsRect();
    MemoView::Line line = view_.LineAt(top_);
    qreal y = TextRect().top();
    while (y <= area.bottom()) {
        if (!f(line, y)) {
            return;
        }
        y += view_.LineHeight(line);
        if (!view_.NextLine(line)) {
            return;
        }
    }
}

ByteOffset TMemo::OffsetAtPoint(const QPoint &point) const
{
    MemoView::Line hit;
    qreal hitTop = 0;
    ForEachVisibleLine([&](const MemoView::Line &line, qreal y) {
        if (hit.block == nullptr || point.y() >= y) {
            hit = line;
            hitTop = y;
        }
        return point.y() >= y + view_.LineHeight(line);
    });
    if (hit.block == nullptr) {
        hit = view_.LineAt(top_); // a box too small to show a line
    }
    // Below the text's last line: its end, as Qt's editors have it.
    MemoView::Line after = hit;
    if (point.y() >= hitTop + view_.LineHeight(hit) && !view_.NextLine(after)) {
        return store_.Size();
    }
    // The same stop Up and Down would find at that x on the line.
    return view_.OffsetAtX(hit, point.x() - TextRect().left());
}

void TMemo::EnsureCaretVisible()
{
    const MemoView::Line caretLine = view_.LineAt(caret_);
    const qsizetype caretStart = view_.LineStart(caretLine);
    if (caretStart <= top_) {
        if (caretStart < top_) {
            top_ = caretStart;
            update();
        }
        return;
    }
    const qreal room = contentsRect().bottom() + 1 - TextRect().top();
    // Down from the top: is the caret's line wholly in view?
    MemoView::Line line = view_.LineAt(top_);
    for (qreal y = 0; y < room;) {
        if (view_.LineStart(line) == caretStart) {
            if (y + view_.LineHeight(line) <= room) {
                return;
            }
            break;
        }
        y += view_.LineHeight(line);
        if (!view_.NextLine(line)) {
            break;
        }
    }
    // Up from the caret's line, as many lines as fill the box.
    MemoView::Line first = caretLine;
    qreal height = view_.LineHeight(first);
    for (MemoView::Line above = first;
         view_.PreviousLine(above) && height + view_.LineHeight(above) <= room;) {
        height += view_.LineHeight(above);
        first = above;
    }
    top_ = view_.LineStart(first);
    update();
}

void TMemo::FixTop()
{
    MemoView::Line top = view_.LineAt(std::clamp<qsizetype>(top_, 0, store_.Size()));
    top_ = view_.LineStart(top);
    if (top_ == 0) {
        return;
    }
    // No room left below the end while lines above could fill it.
    const qreal room = contentsRect().bottom() + 1 - TextRect().top();
    qreal height = 0;
    for (MemoView::Line line = top;;) {
        height += view_.LineHeight(line);
        if (height >= room) {
            return;
        }
        if (!view_.NextLine(line)) {
            break;
        }
    }
    for (MemoView::Line above = top;
         view_.PreviousLine(above) && height + view_.LineHeight(above) <= room;) {
        height += view_.LineHeight(above);
        top_ = view_.LineStart(above);
    }
}

void TMemo::ScrollLines(int lines)
{
    MemoView::Line top = view_.LineAt(top_);
    for (int i = 0;
         i < std::abs(lines) && (lines > 0 ? view_.NextLine(top) : view_.PreviousLine(top)); ++i) {
    }
    top_ = view_.LineStart(top);
    FixTop();
    update();
}

void TMemo::wheelEvent(QWheelEvent *event)
{
    // No scroll bars, but the wheel still scrolls, the caret staying where it is.
    wheelDelta_ += event->angleDelta().y();
    const int lines = wheelDelta_ / 120 * QApplication::wheelScrollLines();
    wheelDelta_ %= 120;
    if (lines != 0) {
        ScrollLines(-lines);
    }
    event->accept();
}

void TMemo::ResetBlink()
{
    blink_.Restart();
}

void TMemo::UpdateMicroFocus()
{
    if (hasFocus()) {
        updateMicroFocus();
    }
}

bool TMemo::event(QEvent *event)
{
    const QScopedValueRollback<bool> byKey(byKey_, byKey_ || event->type() == QEvent::KeyPress);
    // Every edit by the user comes through here: one that cannot be made has
    // changed nothing, and the user is told once it has returned.
    return TApplication::RunTextBoxEvent([this, event] {
        if (TextBoxInput::TakeShortcutOverride(event, true, true)) {
            return true;
        }
        return QWidget::event(event);
    });
}

void TMemo::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::StyleChange: {
        const int frame = FrameWidth();
        setContentsMargins(frame, frame, frame, frame);
        [[fallthrough]];
    }
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
        view_.SetFont(font());
        view_.Clear();
        UpdateWidth();
        FixTop();
        EnsureCaretVisible();
        update();
        break;
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
}

void TMemo::focusInEvent(QFocusEvent *event)
{
    // Taking the focus selects nothing, whatever brought it.
    QWidget::focusInEvent(event);
    ResetBlink();
    update();
}

void TMemo::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    blink_.Stop();
    autoScroll_.stop();
    selecting_ = false;
    wordStart_ = wordEnd_ = -1;
    update();
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    using KeyCommands::Command;
    const KeyCommands::KeyCommand key = KeyCommands::CommandOf(event);
    const bool selection = caret_ != anchor_;
    // The history itself joins typing to typing and erasing to erasing.
    const MemoUndo::Merge merge =
        KeyCommands::UndoKindOf(key.command, selection) == KeyCommands::UndoKind::Own
            ? MemoUndo::Merge::Never
            : MemoUndo::Merge::Typing;
    const QTextLayout::CursorMode mode =
        KeyCommands::ByWord(key.command) ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;

    if (EditMenu::RunKey(event, Actions())) {
        // The history, the clipboard, Select All.
    } else if (KeyCommands::RemovesSelection(key.command, selection)) {
        ReplaceSelection(String(), merge);
    } else {
        switch (key.command) {
        case Command::CharacterLeft:
        case Command::CharacterRight:
        case Command::WordLeft:
        case Command::WordRight: {
            const bool forward = KeyCommands::Forward(
                key.command, view_.BlockAt(caret_)->layout.text().isRightToLeft());
            if (KeyCommands::CollapsesSelection(key, selection)) {
                MoveCaret(forward ? std::max(caret_, anchor_) : std::min(caret_, anchor_), false);
            } else {
                MoveCaret(view_.Stop(caret_, forward, mode), key.select);
            }
            break;
        }
        case Command::LineUp:
        case Command::LineDown:
        case Command::PageUp:
        case Command::PageDown: {
            int lines = 1;
            if (key.command == Command::PageUp || key.command == Command::PageDown) {
                const qreal height = QFontMetricsF(font()).lineSpacing();
                lines = std::max(1, int((contentsRect().height() - Margin) / height) - 1);
            }
            if (key.command == Command::LineUp || key.command == Command::PageUp) {
                lines = -lines;
            }
            const qreal x = stickyX_ >= 0 ? stickyX_ : view_.XOf(caret_);
            const ByteOffset target = view_.Vertical(caret_, lines, x);
            if (std::abs(lines) > 1) {
                // A page: the view goes with the caret.
                ScrollLines(lines);
            }
            MoveCaret(target, key.select);
            stickyX_ = x;
            break;
        }
        case Command::LineStart:
        case Command::LineEnd:
            MoveCaret(view_.LineEdge(caret_, key.command == Command::LineEnd), key.select);
            break;
        case Command::DocumentStart:
            MoveCaret(0, key.select);
            break;
        case Command::DocumentEnd:
            MoveCaret(store_.Size(), key.select);
            break;
        case Command::DeleteCharacterBack:
            if (caret_ > 0) {
                // One code point back, so that a mark typed last goes alone; a
                // line break goes whole.
                Replace(store_.CharacterStart(caret_ - 1), caret_, String(), merge);
            }
            break;
        case Command::DeleteWordBack:
            Replace(view_.Stop(caret_, false, mode), caret_, String(), merge);
            break;
        case Command::DeleteCharacterForward:
        case Command::DeleteWordForward:
            Replace(caret_, view_.Stop(caret_, true, mode), String(), merge);
            break;
        case Command::DeleteToLineEnd: {
            // To the paragraph's end, or its line break when there already.
            const ByteOffset end = store_.ParagraphEnd(caret_);
            Replace(caret_,
                    end > caret_ ? end : view_.Stop(caret_, true, QTextLayout::SkipCharacters),
                    String(), merge);
            break;
        }
        case Command::DeleteLine:
            Replace(store_.ParagraphStart(caret_), store_.ParagraphEnd(caret_), String(), merge);
            break;
        case Command::InsertLineBreak:
            ReplaceSelection(String("\r\n"), merge);
            break;
        default: {
            const QString typed = TextBoxInput::TypedText(event);
            if (typed.isEmpty()) {
                // Escape, Tab with Ctrl and the rest go to the window.
                event->ignore();
                return;
            }
            ReplaceSelection(NormaliseToLibraryForm(QStringView(typed)), merge);
            break;
        }
        }
    }
    // Any key the memo takes brings the caret into view, as Qt's editors do.
    EnsureCaretVisible();
    event->accept();
}

void TMemo::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        qsizetype from = std::min(caret_, anchor_);
        qsizetype to = std::max(caret_, anchor_);
        if (event->replacementStart() != 0 || event->replacementLength() > 0) {
            const qsizetype start =
                std::clamp<qsizetype>(CaretPosition() + event->replacementStart(), 0, Length());
            from = store_.OffsetOf(start);
            to = store_.OffsetOf(start + std::max(event->replacementLength(), 0));
        }
        Replace(from, to, NormaliseToLibraryForm(QStringView(event->commitString())),
                MemoUndo::Merge::Typing);
    }
    if (!event->preeditString().isEmpty() && preedit_.text.isEmpty() && caret_ != anchor_) {
        // Composing over a selection replaces it, as typing does.
        ReplaceSelection(String(), MemoUndo::Merge::Typing);
    }
    preedit_ = TextBoxInput::PreeditOf(event);
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Selection && preedit_.text.isEmpty()) {
            // Relative to the surrounding text: the caret's block.
            const BlockPtr block = view_.BlockAt(caret_);
            SetAnchorAndCaret(view_.OffsetAt(*block, attribute.start),
                              view_.OffsetAt(*block, attribute.start + attribute.length));
        }
    }
    view_.SetPreedit(caret_, preedit_.text, preedit_.formats);
    FixTop();
    EnsureCaretVisible();
    UpdateMicroFocus();
    update();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods see the caret's paragraph, or the block of its lines around the
    // caret, never the whole text.
    const auto block = [this] { return view_.BlockAt(caret_); };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition: {
        // In the block's own text, the pre-edit left out.
        const BlockPtr b = block();
        const qsizetype at =
            std::clamp(query == Qt::ImCursorPosition ? caret_ : anchor_, b->start, b->end);
        return MemoBytes::CountUnits(store_.Bytes().sliced(b->start, at - b->start));
    }
    case Qt::ImSurroundingText:
        return block()->layout.text();
    case Qt::ImTextBeforeCursor: {
        const BlockPtr b = block();
        return b->layout.text().left(view_.IndexOf(*b, caret_));
    }
    case Qt::ImTextAfterCursor: {
        const BlockPtr b = block();
        return b->layout.text().mid(view_.IndexOf(*b, caret_));
    }
    case Qt::ImCurrentSelection: {
        const BlockPtr b = block();
        const qsizetype from = std::clamp(std::min(caret_, anchor_), b->start, b->end);
        const qsizetype to = std::clamp(std::max(caret_, anchor_), b->start, b->end);
        // As the store reads it: a byte order mark at its start kept.
        return store_.TextBetween(store_.PositionOf(from), store_.PositionOf(to));
    }
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImReadOnly:
        return false;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void TMemo::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (tripleClick_.isActive() &&
            (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            // The paragraph under the pointer, with its line break, as Qt's
            // editors take it.
            tripleClick_.stop();
            wordStart_ = wordEnd_ = -1;
            undo_.EndMerge();
            const ByteOffset end = store_.ParagraphEnd(caret_);
            SetAnchorAndCaret(store_.ParagraphStart(caret_), end < store_.Size() ? end + 2 : end);
            return;
        }
        wordStart_ = wordEnd_ = -1;
        const qsizetype offset = OffsetAtPoint(point);
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (!shift && caret_ != anchor_ && offset > std::min(caret_, anchor_) &&
            offset < std::max(caret_, anchor_)) {
            dragPending_ = true;
            dragStart_ = point;
            return;
        }
        selecting_ = true;
        MoveCaret(offset, shift);
    } else if (event->button() == Qt::MiddleButton &&
               QApplication::clipboard()->supportsSelection()) {
        InsertFromClipboard(QClipboard::Selection, OffsetAtPoint(point));
    } else {
        QWidget::mousePressEvent(event);
    }
}

void TMemo::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (dragPending_ && (event->buttons() & Qt::LeftButton)) {
        if ((point - dragStart_).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        dragPending_ = false;
        auto *drag = new QDrag(this);
        drag->setMimeData(MimeDataFromSelection());
        const qsizetype from = std::min(caret_, anchor_);
        const qsizetype to = std::max(caret_, anchor_);
        const String moved = SelectedBytes();
        if (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) == Qt::MoveAction &&
            drag->target() != this && store_.Bytes().sliced(from, to - from) == moved) {
            // Moved elsewhere: it leaves here.
            Replace(from, to, String(), MemoUndo::Merge::Never);
        }
        return;
    }
    if (wordStart_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        ExtendByWords(OffsetAtPoint(point));
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Beyond the top or the bottom, the caret goes a line on: dragging there
    // scrolls.
    const QRect area = contentsRect();
    autoScrollLines_ = point.y() < area.top() ? -1 : point.y() > area.bottom() ? 1 : 0;
    if (autoScrollLines_ != 0) {
        MoveCaret(view_.Vertical(caret_, autoScrollLines_, stickyX_), true);
        // And on while the pointer stays there.
        autoScroll_.start(AutoScrollInterval, this);
    } else {
        autoScroll_.stop();
        MoveCaret(OffsetAtPoint(point), true);
    }
}

void TMemo::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    autoScroll_.stop();
    if (dragPending_) {
        // A click inside the selection, no drag: the caret goes there.
        dragPending_ = false;
        MoveCaret(OffsetAtPoint(event->position().toPoint()), false);
    }
    selecting_ = false;
    wordStart_ = wordEnd_ = -1;
    if (caret_ != anchor_) {
        OfferSelection();
    }
}

void TMemo::WordAt(ByteOffset at, ByteOffset *start, ByteOffset *end) const
{
    const BlockPtr block = view_.BlockAt(at);
    const QTextLayout &layout = block->layout;
    const int index = view_.IndexOf(*block, at);
    const int length = int(layout.text().size());
    const int from =
        layout.previousCursorPosition(std::min(index + 1, length), QTextLayout::SkipWords);
    int to = layout.nextCursorPosition(from, QTextLayout::SkipWords);
    while (to > index && to > from && layout.text().at(to - 1).isSpace()) {
        --to;
    }
    *start = view_.OffsetAt(*block, from);
    *end = view_.OffsetAt(*block, to);
}

void TMemo::ExtendByWords(ByteOffset at)
{
    // To the nearer edge of the word under the pointer, the word first
    // selected kept whichever way the drag goes.
    ByteOffset start = 0;
    ByteOffset end = 0;
    WordAt(at, &start, &end);
    const auto [anchor, caret] = TextBoxInput::DragByWords(at, start, end, wordStart_, wordEnd_);
    SetAnchorAndCaret(anchor, caret);
}

void TMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The word under the pointer, without the blanks after it; a drag from
    // here on goes by words.
    WordAt(OffsetAtPoint(event->position().toPoint()), &wordStart_, &wordEnd_);
    undo_.EndMerge();
    SetAnchorAndCaret(wordStart_, wordEnd_);
    selecting_ = false;
    dragPending_ = false;
    tripleClickPoint_ = event->position().toPoint();
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    if (caret_ != anchor_) {
        OfferSelection();
    }
}

EditMenu::Actions TMemo::Actions()
{
    return EditMenu::ActionsOf(this,
                               [this] { ReplaceSelection(String(), MemoUndo::Merge::Never); });
}

QMenu *TMemo::CreateContextMenu()
{
    EditMenu::State state;
    state.editable = true;
    state.canUndo = isUndoAvailable();
    state.canRedo = isRedoAvailable();
    state.hasSelection = caret_ != anchor_;
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    state.canPaste = clipboard != nullptr && clipboard->hasText();
    state.canSelectAll = store_.Size() > 0;
    // Qt's own words for its text editors' menu, so that they come translated
    // alike.
    return EditMenu::Create(this, "QWidgetTextControl", state, Actions(), true);
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // From the keyboard, at the caret.
    menu->popup(event->reason() == QContextMenuEvent::Keyboard
                    ? mapToGlobal(CaretRect().bottomLeft())
                    : event->globalPos());
}

void TMemo::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasFormat(Utf8Text())) {
        event->acceptProposedAction();
        dropCaret_ = OffsetAtPoint(event->position().toPoint());
        update();
    }
}

void TMemo::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasText() || event->mimeData()->hasFormat(Utf8Text())) {
        event->acceptProposedAction();
        dropCaret_ = OffsetAtPoint(event->position().toPoint());
        update();
    } else {
        event->ignore();
    }
}

void TMemo::dragLeaveEvent(QDragLeaveEvent *event)
{
    Q_UNUSED(event);
    dropCaret_ = -1;
    update();
}

void TMemo::dropEvent(QDropEvent *event)
{
    dropCaret_ = -1;
    const QMimeData *data = event->mimeData();
    if (!data->hasText() && !data->hasFormat(Utf8Text())) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const qsizetype at = OffsetAtPoint(event->position().toPoint());
    const qsizetype from = std::min(caret_, anchor_);
    const qsizetype to = std::max(caret_, anchor_);
    if (event->source() == this && event->dropAction() == Qt::MoveAction) {
        // Our own selection moved within the text: one change, one step.
        event->acceptProposedAction();
        if (at >= from && at <= to) {
            return;
        }
        const String moved = SelectedBytes();
        const qsizetype start = std::min(from, at);
        const qsizetype end = std::max(to, at);
        const QByteArrayView bytes = store_.Bytes();
        String result;
        if (at < from) {
            result = moved + bytes.sliced(at, from - at).toByteArray();
        } else {
            result = bytes.sliced(to, at - to).toByteArray() + moved;
        }
        undo_.EndMerge();
        Replace(start, end, result, MemoUndo::Merge::Never);
        const qsizetype movedStart = at < from ? at : at - moved.size();
        SetAnchorAndCaret(movedStart, movedStart + moved.size());
        return;
    }
    InsertFromMimeData(data, at);
    event->acceptProposedAction();
}

void TMemo::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = FrameWidth();
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Sunken;
    frame.frameShape = QFrame::StyledPanel;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

    const QRect area = contentsRect();
    painter.setClipRect(area);
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette colours = palette();
    painter.setPen(colours.color(group, QPalette::Text));
    const qsizetype selectionStart = std::min(caret_, anchor_);
    const qsizetype selectionEnd = std::max(caret_, anchor_);
    const int cursorWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const int left = TextRect().left();
    const bool caretShown = hasFocus() && blink_.Shown() && preedit_.caretShown;

    // Each block in view, drawn whole and cut to the box.
    BlockPtr drawn;
    ForEachVisibleLine([&](const MemoView::Line &line, qreal y) {
        if (line.block == drawn) {
            return true;
        }
        drawn = line.block;
        const MemoView::Block &block = *line.block;
        const QPointF origin(left, y - block.layout.lineAt(line.line).y());
        QList<QTextLayout::FormatRange> selections;
        const qsizetype from = std::max(selectionStart, block.start);
        const qsizetype to = std::min(selectionEnd, block.end);
        if (to > from) {
            QTextLayout::FormatRange range;
            range.start = view_.IndexOf(block, from);
            range.length = view_.IndexOf(block, to) - range.start;
            if (selectionEnd > block.end && block.endsParagraph) {
                ++range.length; // the line break, shown as Qt's editors show it
            }
            range.format.setBackground(colours.brush(group, QPalette::Highlight));
            range.format.setForeground(colours.brush(group, QPalette::HighlightedText));
            selections.append(range);
        }
        block.layout.draw(&painter, origin, selections, area);
        const auto shows = [&](qsizetype offset) {
            return offset >= block.start &&
                   (offset < block.end || (offset == block.end && block.endsParagraph));
        };
        if (caretShown && shows(caret_)) {
            block.layout.drawCursor(&painter, origin,
                                    view_.IndexOf(block, caret_) + preedit_.cursor, cursorWidth);
        }
        if (dropCaret_ >= 0 && shows(dropCaret_)) {
            block.layout.drawCursor(&painter, origin, view_.IndexOf(block, dropCaret_),
                                    cursorWidth);
        }
        return true;
    });
}

void TMemo::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateWidth();
    FixTop();
    EnsureCaretVisible();
}

void TMemo::timerEvent(QTimerEvent *event)
{
    if (blink_.TimerEvent(event)) {
        return;
    }
    if (event->timerId() == autoScroll_.timerId()) {
        if (selecting_ && (QApplication::mouseButtons() & Qt::LeftButton)) {
            MoveCaret(view_.Vertical(caret_, autoScrollLines_, stickyX_), true);
        } else {
            autoScroll_.stop();
        }
    } else if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
    } else {
        QWidget::timerEvent(event);
    }
}
