#include "TMemo.h"

#include "MemoText.h"
#include "SelectionHighlight.h"
#include "SysUtils.h"
#include "TMemoAccessible.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>

namespace {

// Paragraphs longer than this, counted as the document counts a block (its
// characters and its separator), wrap anywhere: see TMemo::fitWrapMode.
constexpr int longParagraph = 10'000;

// The length of the longest paragraph of a document text, counted as the
// document counts a block (its characters and its separator).
qsizetype longestParagraph(QStringView text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QChar::ParagraphSeparator, start);
        const qsizetype stop = end < 0 ? text.size() : end;
        longest = std::max(longest, stop - start + 1);
        if (end < 0) {
            return longest;
        }
        start = end + 1;
    }
}

// What writing a text into the document costs at its peak, beyond what the
// memo holds already, per character: the new text in the document's buffer
// and our copy, and, for the paragraphs in view, Qt's layout (glyphs,
// advances, positions, character attributes, the shaper's buffers). Measured
// at some 43 bytes a character for a 10 MB paragraph; with a margin.
constexpr qsizetype writeBytesPerCharacter = 8;
constexpr qsizetype layoutBytesPerCharacter = 48;

// Whether the address space a write needs can be had now. Qt's text layout
// does not survive an allocation that fails (it crashes), so a write that
// might not complete must not start. The room is mapped, not touched, and
// given back at once.
bool roomForWrite(QStringView text, qsizetype longest)
{
    const auto bytes = static_cast<std::size_t>(text.size()) * writeBytesPerCharacter +
                       static_cast<std::size_t>(longest) * layoutBytesPerCharacter;
    void *room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) {
        return false;
    }
    munmap(room, bytes);
    return true;
}

// CR, LF and NUL never stay in the document as characters (its line breaks
// are block separators, and NULs are kept out); text_ could not mirror them
// one for one.
bool holdsUnmappable(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull();
    });
}

std::uint64_t load8(const unsigned char *bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The document units that the characters starting at a byte of a text in
// library form take: one a character, two for a four-byte one, none for the LF
// of a CR LF (the CR stands for the line break).
int unitsStartingAt(unsigned char byte)
{
    if (byte == '\n' || (byte & 0xc0) == 0x80) {
        return 0;
    }
    return byte >= 0xf0 ? 2 : 1;
}

// The same summed over eight bytes at once.
int unitsStartingIn(std::uint64_t word)
{
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    constexpr std::uint64_t low = ~high;
    const std::uint64_t continuation = word & ~(word << 1) & high;
    const std::uint64_t fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & high;
    const std::uint64_t lf = word ^ 0x0a0a0a0a0a0a0a0aULL;
    const std::uint64_t notLf = (((lf & low) + low) | lf) & high;
    // Each byte's count (0, 1 or 2) in its lane, then the lanes summed by a
    // multiplication; a continuation byte is never an LF, so nothing borrows.
    const std::uint64_t counts = ((notLf - continuation) >> 7) + (fourByteLead >> 7);
    return int((counts * 0x0101010101010101ULL) >> 56);
}

// The document units a text in library form takes.
qsizetype unitsOf(QByteArrayView text)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype units = 0;
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        units += unitsStartingIn(load8(bytes + at));
    }
    for (; at < text.size(); ++at) {
        units += unitsStartingAt(bytes[at]);
    }
    return units;
}

bool holdsLineBreak(const String &text)
{
    return text.contains('\r') || text.contains('\n');
}

// Whether a byte of a text in library form is inside a character: a
// continuation byte, or the LF of a CR LF.
bool insideCharacter(const String &text, qsizetype at)
{
    if (at <= 0 || at >= text.size()) {
        return false;
    }
    return (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80 ||
           (text[at] == '\n' && text[at - 1] == '\r');
}

// Freed text of at least this much goes back to the system at once: the
// allocator keeps large freed blocks in its heap otherwise.
constexpr qsizetype trimBytes = 1024 * 1024;

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    MemoAccessibility::Install();
    // Word wrap at the box's width; no scroll bars (the text still scrolls
    // with the caret); Tab moves the focus on and never inserts a tab.
    setLineWrapMode(WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // The selection stays when the focus leaves, shown only when it is back.
    HideSelectionWhileUnfocused(this);
    // The document's own history keeps every text it was given in one buffer
    // that never shrinks, and can drop only all its steps at once. With it
    // off the document compacts that buffer, and the memo keeps a history of
    // its own, bounded, that drops the oldest steps first.
    QPlainTextEdit::setUndoRedoEnabled(false);

    // contentsChange tells what changed, contentsChanged comes once when an
    // edit (an edit block, an undo step) is complete.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::updateText);
    connect(document(), &QTextDocument::contentsChanged, this, &TMemo::reportChange);
    // Before the document lays out what changed.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::fitWrapMode);

    // Assistive technology hears of changes from the memo itself, with a
    // bounded text: Qt's own events for the document would carry the whole
    // inserted text (a 100 MB string for a write of 100 MB), and each change
    // would be told twice.
    for (QObject *child : children()) {
        if (child->inherits("QWidgetTextControl")) {
            disconnect(document(), &QTextDocument::contentsChange, child, nullptr);
        }
    }
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::AnnounceChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { MemoAccessibility::CaretMoved(this); });
    connect(this, &QPlainTextEdit::selectionChanged, this,
            [this] { MemoAccessibility::SelectionChanged(this); });
}

String TMemo::Text() const
{
    return text_;
}

void TMemo::SetText(const String &text)
{
    bool isLibraryForm = false;
    const QString documentText = fromLibraryText(text, &isLibraryForm);
    const String newText = isLibraryForm ? text : toLibraryText(documentText);
    // Qt's setPlainText would emit, reset caret, selection and scrolling, and
    // clear the undo history; writing the same text must do none of that.
    if (newText == text_) {
        return;
    }
    const qsizetype longest = longestParagraph(documentText);
    // Nothing is touched unless the write can complete.
    if (!roomForWrite(documentText, longest)) {
        throw EOutOfMemory();
    }
    // A long paragraph needs wrapping anywhere before it arrives: switching
    // once it is in makes Qt lay the whole paragraph out twice.
    if (longest > longParagraph) {
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    String before = std::exchange(text_, newText);
    writing_ = true;
    writtenLength_ = documentText.size();
    {
        // One edit block: one change.
        QTextCursor all(document());
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(documentText);
        all.endEditBlock();
    }
    // One undo step, which typing after it never joins.
    record(0, std::move(before), newText, 0, 0, Merge::Never);
    // A new text starts at its top, as a freshly written text box does.
    setTextCursor(QTextCursor(document()));
}

qsizetype TMemo::Length() const
{
    return documentLength();
}

int TMemo::ValidPosition(qsizetype position) const
{
    const auto valid = int(std::clamp<qsizetype>(position, 0, documentLength()));
    QTextDocument *doc = document();
    if (valid > 0 && doc->characterAt(valid).isLowSurrogate() &&
        doc->characterAt(valid - 1).isHighSurrogate()) {
        return valid - 1;
    }
    return valid;
}

QString TMemo::TextBetween(qsizetype from, qsizetype to) const
{
    const int start = ValidPosition(from);
    const int end = ValidPosition(to);
    if (end <= start) {
        return QString();
    }
    QTextCursor range(document());
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    QString text = range.selectedText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}

qsizetype TMemo::CaretPosition() const
{
    return textCursor().position();
}

qsizetype TMemo::AnchorPosition() const
{
    return textCursor().anchor();
}

void TMemo::SetSelection(qsizetype anchor, qsizetype caret)
{
    QTextCursor cursor(document());
    cursor.setPosition(ValidPosition(anchor));
    cursor.setPosition(ValidPosition(caret), QTextCursor::KeepAnchor);
    // Typing after the caret was placed is a step of its own.
    open_ = openForRemoval_ = false;
    setTextCursor(cursor);
    ensureCursorVisible();
}

QRect TMemo::CaretRect() const
{
    return cursorRect().translated(viewport()->pos());
}

QRect TMemo::CharacterRect(qsizetype position) const
{
    const int at = ValidPosition(position);
    const QTextBlock block = document()->findBlock(at);
    // Lays the block out where it is not yet.
    const QPointF origin = blockBoundingGeometry(block).translated(contentOffset()).topLeft() +
                           QPointF(viewport()->pos());
    const QTextLayout *layout = block.layout();
    const int inBlock = at - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid()) {
        return CaretRect();
    }
    const qreal left = line.cursorToX(inBlock);
    qreal right = 0;
    if (inBlock < block.length() - 1) {
        right = line.cursorToX(layout->nextCursorPosition(inBlock));
    } else {
        // A line break, or the end: a blank's width, on the side the line runs.
        const int blank = fontMetrics().horizontalAdvance(QLatin1Char(' '));
        right = block.textDirection() == Qt::RightToLeft ? left - blank : left + blank;
    }
    const QRectF box(QPointF(std::min(left, right), line.y()),
                     QPointF(std::max(left, right), line.y() + line.height()));
    return box.translated(origin + layout->position()).toRect();
}

qsizetype TMemo::PositionAt(const QPoint &point) const
{
    return cursorForPosition(point - viewport()->pos()).position();
}

qsizetype TMemo::TopPosition() const
{
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid()) {
        return 0;
    }
    // The top line is the first whose bottom lies below the viewport's top.
    const qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (top + layout->position().y() + line.y() + line.height() > 0) {
            return block.position() + line.textStart();
        }
    }
    return block.position();
}

void TMemo::AnnounceChange(int position, int charsRemoved, int charsAdded)
{
    // Qt may count the final block separator in both lengths.
    const qsizetype before = std::exchange(announcedLength_, documentLength());
    // A change of format alone (an input method's text being composed, say)
    // is none: updateText, which ran first, found the text as it was.
    if (!changed_ && !writing_) {
        return;
    }
    const qsizetype removed =
        std::max<qsizetype>(0, std::min<qsizetype>(charsRemoved, before - position));
    const qsizetype added =
        std::max<qsizetype>(0, std::min<qsizetype>(charsAdded, announcedLength_ - position));
    if (removed > 0 || added > 0) {
        MemoAccessibility::TextReplaced(this, position, removed, added);
    }
}

bool TMemo::isUndoRedoEnabled() const
{
    return historyOn_;
}

void TMemo::setUndoRedoEnabled(bool enable)
{
    historyOn_ = enable;
    if (!enable) {
        steps_.clear();
        done_ = 0;
        held_ = 0;
        open_ = openForRemoval_ = false;
        malloc_trim(0);
        reportAvailability();
    }
}

void TMemo::undo()
{
    if (done_ == 0) {
        return;
    }
    open_ = openForRemoval_ = false;
    if (replay(steps_[done_ - 1], true)) {
        --done_;
    }
    reportAvailability();
}

void TMemo::redo()
{
    if (done_ >= steps_.size()) {
        return;
    }
    open_ = openForRemoval_ = false;
    if (replay(steps_[done_], false)) {
        ++done_;
    }
    reportAvailability();
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    // Qt's own handling would reach the document's history.
    if (!isReadOnly() && event->matches(QKeySequence::Undo)) {
        undo();
        event->accept();
        return;
    }
    if (!isReadOnly() && event->matches(QKeySequence::Redo)) {
        redo();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu(event->pos());
    // The menu's Undo and Redo act on the memo's history, not the document's.
    for (QAction *action : menu->actions()) {
        const bool undoing = action->objectName() == QLatin1String("edit-undo");
        if (!undoing && action->objectName() != QLatin1String("edit-redo")) {
            continue;
        }
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, undoing ? &TMemo::undo : &TMemo::redo);
        action->setEnabled(!isReadOnly() && (undoing ? done_ > 0 : done_ < steps_.size()));
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TMemo::record(qsizetype position, String removed, String added, qsizetype removedUnits,
                   qsizetype addedUnits, Merge merge)
{
    if (!historyOn_) {
        return;
    }
    qsizetype freed = 0;
    // A new step takes the place of every step that could be redone.
    while (steps_.size() > done_) {
        freed += steps_.back().removed.size() + steps_.back().added.size();
        steps_.pop_back();
    }
    held_ -= freed;
    // Typing merges into the step before it as in Qt's own history: an
    // insertion where the last step's insertion ended (a paste's too, unless
    // it ends in a line break), a removal next to the last removal (Backspace
    // before it, Delete at it); never a line break.
    bool merged = false;
    if (merge == Merge::Typing && !steps_.empty()) {
        Step &last = steps_.back();
        if (open_ && removed.isEmpty() && !holdsLineBreak(added) && position == openEnd_) {
            last.added.append(added);
            merged = true;
        } else if (openForRemoval_ && added.isEmpty() && !holdsLineBreak(removed)) {
            if (position + removedUnits == last.position) {
                last.removed.prepend(removed);
                last.position = position;
                merged = true;
            } else if (position == last.position) {
                last.removed.append(removed);
                merged = true;
            }
        }
    }
    held_ += removed.size() + added.size();
    open_ = merge != Merge::Never && !added.isEmpty() && !added.endsWith('\n');
    openForRemoval_ = merge == Merge::Typing && added.isEmpty() && !holdsLineBreak(removed);
    openEnd_ = position + addedUnits;
    if (!merged) {
        steps_.push_back({position, std::move(removed), std::move(added)});
        ++done_;
    }
    freed += dropOldestSteps();
    if (freed >= trimBytes) {
        malloc_trim(0);
    }
    reportAvailability();
}

void TMemo::recordDifference(const String &before, const String &after)
{
    // The changed stretch: what lies between the longest common start and
    // end, both at whole characters.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) {
        ++prefix;
    }
    while (insideCharacter(before, prefix) || insideCharacter(after, prefix)) {
        --prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    while (suffix > 0 && (insideCharacter(before, before.size() - suffix) ||
                          insideCharacter(after, after.size() - suffix))) {
        --suffix;
    }
    const QByteArrayView removed =
        QByteArrayView(before).sliced(prefix, before.size() - prefix - suffix);
    const QByteArrayView added =
        QByteArrayView(after).sliced(prefix, after.size() - prefix - suffix);
    record(unitsOf(QByteArrayView(before).first(prefix)), removed.toByteArray(),
           added.toByteArray(), unitsOf(removed), unitsOf(added), Merge::Never);
}

qsizetype TMemo::dropOldestSteps()
{
    // The limit grows with the text, so that a write always finds room for
    // a few steps of its size.
    const qsizetype limit = std::max(historyLimit, 4 * text_.size());
    qsizetype freed = 0;
    while (held_ > limit && steps_.size() > 1 && done_ > 0) {
        const qsizetype bytes = steps_.front().removed.size() + steps_.front().added.size();
        steps_.pop_front();
        --done_;
        held_ -= bytes;
        freed += bytes;
    }
    return freed;
}

bool TMemo::replay(const Step &step, bool undoing)
{
    // The text there now, and the text it goes back (or on) to.
    const String &now = undoing ? step.added : step.removed;
    const String &then = undoing ? step.removed : step.added;
    const qsizetype replaced = unitsOf(now);
    if (step.position + replaced > documentLength()) {
        // A change the history did not see: its steps no longer fit.
        setUndoRedoEnabled(false);
        setUndoRedoEnabled(true);
        return false;
    }
    const QString text = fromLibraryText(then);
    const qsizetype longest = longestParagraph(text);
    // As for a write: nothing is touched unless it can complete.
    if (!roomForWrite(text, longest)) {
        return false;
    }
    if (longest > longParagraph) {
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    const bool whole = step.position == 0 && now.size() == text_.size();
    if (whole) {
        // The whole text, known already: taken as a write takes it.
        text_ = then;
        writing_ = true;
        writtenLength_ = text.size();
    }
    replaying_ = true;
    {
        QTextCursor range(document());
        range.beginEditBlock();
        range.setPosition(int(step.position));
        range.setPosition(int(step.position + replaced), QTextCursor::KeepAnchor);
        range.insertText(text);
        range.endEditBlock();
    }
    replaying_ = false;
    // The caret after the text put back, as Qt's own undo leaves it.
    QTextCursor caret(document());
    caret.setPosition(int(step.position + text.size()));
    setTextCursor(caret);
    return true;
}

void TMemo::reportAvailability()
{
    const bool canUndo = done_ > 0;
    const bool canRedo = done_ < steps_.size();
    if (canUndo != couldUndo_) {
        couldUndo_ = canUndo;
        emit undoAvailable(canUndo);
    }
    if (canRedo != couldRedo_) {
        couldRedo_ = canRedo;
        emit redoAvailable(canRedo);
    }
}

void TMemo::insertFromMimeData(const QMimeData *source)
{
    // Pasted or dropped NULs would cut the text short at the library.
    QString text = source != nullptr ? source->text() : QString();
    // A paste or drop is a step of its own.
    pasting_ = true;
    if (!text.contains(QChar(0))) {
        QPlainTextEdit::insertFromMimeData(source);
    } else {
        text.remove(QChar(0));
        QMimeData clean;
        clean.setText(text);
        QPlainTextEdit::insertFromMimeData(&clean);
    }
    pasting_ = false;
}

QMimeData *TMemo::createMimeDataFromSelection() const
{
    // Qt's own copy turns no-break spaces into blanks; copy the raw text,
    // with the system's line breaks.
    QString text = textCursor().selectedText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

void TMemo::fitWrapMode(int position, int charsRemoved, int charsAdded)
{
    // Qt lays out a paragraph that may break at word boundaries or anywhere in
    // time that grows with the square of its longest unbreakable run: seconds
    // for a hundred thousand characters without a blank, minutes for a
    // million, and the window hangs meanwhile. Paragraphs too long to be prose
    // wrap anywhere instead, which Qt lays out in linear time.
    QTextDocument *doc = document();
    const auto holdsLong = [](QTextBlock block, const QTextBlock &end) {
        for (; block.isValid() && block != end; block = block.next()) {
            if (block.length() > longParagraph) {
                return true;
            }
        }
        return false;
    };
    bool anywhere = wordWrapMode() == QTextOption::WrapAnywhere;
    if (!anywhere) {
        // Only the paragraphs that the change touched can have grown.
        anywhere =
            holdsLong(doc->findBlock(position), doc->findBlock(position + charsAdded).next());
    } else if (charsRemoved > 0) {
        // Only a removal can have shortened the last long paragraph.
        anywhere = holdsLong(doc->begin(), doc->end());
    }
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere
                             : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

qsizetype TMemo::documentLength() const
{
    // The document counts a final block separator that is not part of its text.
    return document()->characterCount() - 1;
}

void TMemo::updateText(int position, int charsRemoved, int charsAdded)
{
    if (writing_) {
        return;
    }
    const qsizetype newLength = documentLength();
    // Qt may count the final block separator in both lengths.
    const qsizetype removed = std::min<qsizetype>(charsRemoved, length_ - position);
    const qsizetype added = std::min<qsizetype>(charsAdded, newLength - position);
    if (!mappable_ || position < 0 || removed < 0 || added < 0 ||
        length_ - removed + added != newLength) {
        rebuildText();
        return;
    }
    // A surrogate pair across either edge of the change would make the
    // characters there differ from what text_ holds for each side alone.
    QTextDocument *doc = document();
    if ((position > 0 && doc->characterAt(int(position - 1)).isHighSurrogate()) ||
        doc->characterAt(int(position + added)).isLowSurrogate()) {
        rebuildText();
        return;
    }
    QString inserted;
    if (added > 0) {
        QTextCursor range(doc);
        range.setPosition(position);
        range.setPosition(int(position + added), QTextCursor::KeepAnchor);
        inserted = range.selectedText();
    }
    const qsizetype from = offsetOf(position, recent_);
    const qsizetype to = from < 0 ? -1 : offsetOf(position + removed, {position, from});
    if (to < 0 || holdsUnmappable(inserted)) {
        rebuildText();
        return;
    }
    const String bytes = toLibraryText(inserted);
    recent_ = {position + added, from + bytes.size()};
    length_ = newLength;
    if (QByteArrayView(text_).sliced(from, to - from) == QByteArrayView(bytes)) {
        return; // a change of format alone, or the same text again
    }
    if (!replaying_) {
        record(position, String(text_.constData() + from, to - from), bytes, removed, added,
               pasting_ ? Merge::Block : Merge::Typing);
    }
    const qsizetype newSize = text_.size() - (to - from) + bytes.size();
    if (from == 0 && to == text_.size()) {
        text_ = bytes;
    } else if (text_.isDetached() && text_.capacity() >= newSize) {
        text_.replace(from, to - from, bytes);
    } else {
        // Copied once, with room to grow: Qt would copy a shared text exactly
        // to size, and then copy it again at the next keystroke.
        String grown;
        grown.reserve(newSize + newSize / 16 + 64);
        grown.append(QByteArrayView(text_).first(from))
            .append(bytes)
            .append(QByteArrayView(text_).sliced(to));
        text_ = std::move(grown);
    }
    changed_ = true;
}

void TMemo::reportChange()
{
    if (writing_) {
        writing_ = false;
        recent_ = {0, 0};
        length_ = documentLength();
        mappable_ = true;
        changed_ = true;
        if (length_ != writtenLength_) {
            rebuildText(); // something else changed within the same edit
        }
    } else if (length_ != documentLength()) {
        rebuildText(); // a change we were not told about
    }
    if (changed_) {
        changed_ = false;
        emit OnChange(this);
    }
}

void TMemo::rebuildText()
{
    const QString raw = document()->toRawText();
    String fresh = toLibraryText(raw);
    mappable_ = !holdsUnmappable(raw);
    length_ = raw.size();
    recent_ = {0, 0};
    if (fresh != text_) {
        if (!replaying_ && !writing_) {
            recordDifference(text_, fresh);
        }
        text_ = std::move(fresh);
        changed_ = true;
    }
}

qsizetype TMemo::offsetOf(qsizetype position, Place near) const
{
    // Walk from the nearest known place: the start, the one given, the end.
    const Place places[] = {{0, 0}, near, {length_, text_.size()}};
    Place place = places[0];
    for (const Place &candidate : places) {
        if (std::abs(candidate.position - position) < std::abs(place.position - position)) {
            place = candidate;
        }
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text_.constData());
    const qsizetype size = text_.size();
    qsizetype at = place.offset;
    qsizetype units = place.position;
    // text_ is our own valid UTF-8 with every CR followed by LF; a line break
    // is one unit in the document, a four-byte character two. Far from the
    // position, eight bytes at a time: the characters starting in them take
    // nine units at most.
    while (units + 9 <= position && at + 8 <= size) {
        units += unitsStartingIn(load8(bytes + at));
        at += 8;
    }
    while (units - 9 >= position && at >= 8) {
        at -= 8;
        units -= unitsStartingIn(load8(bytes + at));
    }
    // Back to the start of the character the walk stopped in.
    while (at > 0 && at < size &&
           ((bytes[at] & 0xc0) == 0x80 || (bytes[at] == '\n' && bytes[at - 1] == '\r'))) {
        --at;
        units -= unitsStartingAt(bytes[at]);
    }
    while (units < position && at < size) {
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            at += lead == '\r' ? 2 : 1;
            units += 1;
        } else if (lead >= 0xf0) {
            at += 4;
            units += 2;
        } else {
            at += lead >= 0xe0 ? 3 : 2;
            units += 1;
        }
    }
    while (units > position && at > 0) {
        qsizetype lead = at - 1;
        if (bytes[lead] < 0x80) {
            if (bytes[lead] == '\n' && lead > 0 && bytes[lead - 1] == '\r') {
                --lead;
            }
            units -= 1;
        } else {
            while ((bytes[lead] & 0xc0) == 0x80) {
                --lead;
            }
            units -= bytes[lead] >= 0xf0 ? 2 : 1;
        }
        at = lead;
    }
    // Short of a whole character: the position splits a surrogate pair.
    return units == position ? at : -1;
}
