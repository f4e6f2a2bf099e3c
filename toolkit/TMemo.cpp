#include "TMemo.h"

#include "MemoText.h"
#include "SelectionHighlight.h"
#include "SysUtils.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Closes the undo step of a write: Qt merges typing into the step before it
// when the typed text touches that step's last insertion, and then one undo
// would take back both the typing and the write.
class WriteEnd : public QAbstractUndoItem
{
public:
    void undo() override {}
    void redo() override {}
};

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

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    // Word wrap at the box's width; no scroll bars (the text still scrolls
    // with the caret); Tab moves the focus on and never inserts a tab.
    setLineWrapMode(WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // The selection stays when the focus leaves, shown only when it is back.
    HideSelectionWhileUnfocused(this);

    // contentsChange tells what changed, contentsChanged comes once when an
    // edit (an edit block, an undo step) is complete.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::updateText);
    connect(document(), &QTextDocument::contentsChanged, this, &TMemo::reportChange);
    // Before the document lays out what changed.
    connect(document(), &QTextDocument::contentsChange, this, &TMemo::fitWrapMode);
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
    makeRoomInHistory(documentLength());
    // A long paragraph needs wrapping anywhere before it arrives: switching
    // once it is in makes Qt lay the whole paragraph out twice.
    if (longest > longParagraph) {
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
    text_ = newText;
    writing_ = true;
    writtenLength_ = documentText.size();
    {
        // One edit block: one change, one undo step.
        QTextCursor all(document());
        all.beginEditBlock();
        all.select(QTextCursor::Document);
        all.insertText(documentText);
        document()->appendUndoItem(new WriteEnd);
        all.endEditBlock();
    }
    // A new text starts at its top, as a freshly written text box does.
    setTextCursor(QTextCursor(document()));
}

void TMemo::insertFromMimeData(const QMimeData *source)
{
    // Pasted or dropped NULs would cut the text short at the library.
    QString text = source != nullptr ? source->text() : QString();
    makeRoomInHistory(textCursor().selectionEnd() - textCursor().selectionStart());
    if (!text.contains(QChar(0))) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    text.remove(QChar(0));
    QMimeData clean;
    clean.setText(text);
    QPlainTextEdit::insertFromMimeData(&clean);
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

void TMemo::makeRoomInHistory(qsizetype leaving)
{
    // The document keeps every text it was given in one buffer for its undo
    // steps, and dropping its history does not shrink that buffer; only
    // taking a text afresh does. So the history makes room for a write or
    // paste, whose text leaving the memo it will hold, by dropping the steps
    // before it, all at once, and the document takes its current text afresh.
    // The limit grows with the text, so that this copy costs a write no more
    // than a quarter on average. The newest step always stays.
    const qsizetype length = documentLength();
    if (held_ - length + leaving <= std::max(historyLimit, 4 * length)) {
        return;
    }
    const QTextCursor caret = textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    const int scrolled = verticalScrollBar()->value();
    compacting_ = true;
    document()->setUndoRedoEnabled(false);
    document()->setPlainText(document()->toRawText());
    document()->setUndoRedoEnabled(true);
    compacting_ = false;
    QTextCursor restored(document());
    restored.setPosition(anchor);
    restored.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(restored);
    verticalScrollBar()->setValue(scrolled);
    held_ = length;
    // The old buffer and the layouts of dropped text go back to the system.
    malloc_trim(0);
}

qsizetype TMemo::documentLength() const
{
    // The document counts a final block separator that is not part of its text.
    return document()->characterCount() - 1;
}

void TMemo::updateText(int position, int charsRemoved, int charsAdded)
{
    if (compacting_) {
        return;
    }
    // Counted generously: an undo may reuse text the buffer already holds.
    held_ += charsAdded;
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
    if (compacting_) {
        return; // the same text, taken afresh
    }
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
