// Hard because the text must be drawn whatever a paragraph's length, and a
// keystroke in a 64 M-character paragraph may cost 1-2 ms: see MemoView.h.
#include "MemoView.h"

#include "text/MemoBytes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The cached blocks: more than fill the box several times over.
constexpr std::size_t cacheSize = 48;
// How far a grapheme boundary is looked for before a chunk starts between
// code points.
constexpr qsizetype graphemeReach = 64;
// Blocks that end this close before an edit are laid out again too: where a
// chunk starts depends on a few characters on either side.
constexpr qsizetype editReach = 2 * graphemeReach;

// UTF-16 units of valid UTF-8 without line breaks.
int UnitsOf(QByteArrayView bytes)
{
    return int(MemoBytes::CountUnits(bytes));
}

// The bytes of valid UTF-8 that hold its first units (a unit inside a pair
// counts the pair).
qsizetype BytesForUnits(QByteArrayView bytes, qsizetype units)
{
    qsizetype at = 0;
    while (at < bytes.size() && units > 0) {
        const auto b = static_cast<unsigned char>(bytes[at]);
        units -= b >= 0xf0 ? 2 : 1;
        at += b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    }
    return std::min(at, bytes.size());
}

} // namespace

MemoView::MemoView(const MemoStore &store) : store_(store) {}

void MemoView::SetFont(const QFont &font)
{
    if (font != font_) {
        font_ = font;
        Clear();
    }
}

void MemoView::SetWidth(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width != width_) {
        width_ = width;
        Clear();
    }
}

void MemoView::SetPreedit(ByteOffset offset, const QString &text,
                          const QList<QTextLayout::FormatRange> &formats)
{
    const qsizetype old = preedit_.isEmpty() ? -1 : preeditOffset_;
    preeditOffset_ = text.isEmpty() ? -1 : offset;
    preedit_ = text;
    preeditFormats_ = formats;
    // Only the blocks that showed it, or will.
    std::erase_if(cache_, [&](const BlockPtr &block) {
        const auto shows = [&](qsizetype at) { return at >= block->start && at <= block->end; };
        return shows(old) || shows(preeditOffset_);
    });
}

MemoView::BlockPtr MemoView::BlockAt(ByteOffset offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, store_.Size());
    for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
        const Block &block = **it;
        if (block.start <= offset &&
            (offset < block.end || (offset == block.end && block.endsParagraph))) {
            return *it;
        }
    }
    BlockPtr block = Lay(RangeAt(offset));
    if (cache_.size() >= cacheSize) {
        cache_.erase(cache_.begin(), cache_.begin() + cacheSize / 2);
    }
    cache_.push_back(block);
    return block;
}

MemoView::BlockPtr MemoView::Next(const Block &block) const
{
    if (!block.endsParagraph) {
        return BlockAt(block.end);
    }
    if (block.end >= store_.Size()) {
        return nullptr;
    }
    return BlockAt(block.end + 2); // past the CR LF
}

MemoView::BlockPtr MemoView::Previous(const Block &block) const
{
    if (block.start == 0) {
        return nullptr;
    }
    if (store_.Bytes()[block.start - 1] == '\n') {
        return BlockAt(block.start - 2); // the paragraph before ends at its CR
    }
    return BlockAt(block.start - 1);
}

int MemoView::IndexOf(const Block &block, ByteOffset offset) const
{
    offset = std::clamp(offset, block.start, block.end);
    const int units = UnitsOf(store_.Bytes().sliced(block.start, offset - block.start));
    return block.preeditAt >= 0 && units > block.preeditAt ? units + block.preeditLength : units;
}

ByteOffset MemoView::OffsetAt(const Block &block, int index) const
{
    if (block.preeditAt >= 0 && index > block.preeditAt) {
        index = std::max(block.preeditAt, index - block.preeditLength);
    }
    return block.start + BytesForUnits(store_.Bytes().sliced(block.start, block.end - block.start),
                                       std::max(index, 0));
}

int MemoView::LineOf(const Block &block, ByteOffset offset) const
{
    const QTextLine line = block.layout.lineForTextPosition(IndexOf(block, offset));
    return line.isValid() ? line.lineNumber() : std::max(block.layout.lineCount() - 1, 0);
}

void MemoView::Changed(ByteOffset offset)
{
    // Blocks wholly before the edit keep their bytes and their bounds; the
    // rest are few (those in view), and laid out again. So are those before
    // it in its paragraph if the paragraph's length changed how it wraps.
    const qsizetype paragraph = store_.ParagraphStart(offset);
    const bool anywhere = Anywhere(paragraph, store_.ParagraphEnd(offset));
    std::erase_if(cache_, [&](const BlockPtr &block) {
        return block->end + editReach >= offset ||
               (block->paragraph == paragraph && block->anywhere != anywhere);
    });
}

void MemoView::Clear()
{
    cache_.clear();
}

MemoView::Range MemoView::RangeAt(ByteOffset offset) const
{
    const qsizetype paragraph = store_.ParagraphStart(offset);
    const qsizetype end = store_.ParagraphEnd(offset);
    if (end - paragraph <= chunkBytes) {
        return {paragraph, end, true, false, paragraph};
    }
    const bool anywhere = Anywhere(paragraph, end);
    qsizetype chunk = (offset - paragraph) / chunkBytes;
    qsizetype start = ChunkStart(paragraph, end, chunk);
    while (chunk > 0 && (start > offset || start >= end)) {
        --chunk;
        start = ChunkStart(paragraph, end, chunk);
    }
    const qsizetype next = ChunkStart(paragraph, end, chunk + 1);
    return {start, next, next >= end, anywhere, paragraph};
}

bool MemoView::Anywhere(ByteOffset paragraph, ByteOffset end) const
{
    // Counted through the store's checkpoints, not by reading the paragraph.
    return end - paragraph >= longParagraph &&
           store_.PositionOf(end) - store_.PositionOf(paragraph) >= longParagraph;
}

ByteOffset MemoView::ChunkStart(ByteOffset paragraph, ByteOffset paragraphEnd,
                                ByteOffset chunk) const
{
    if (chunk == 0) {
        return paragraph;
    }
    const qsizetype at = paragraph + chunk * chunkBytes;
    if (at >= paragraphEnd) {
        return paragraphEnd;
    }
    const QByteArrayView bytes = store_.Bytes();
    // After a blank, so that the line before ends as a wrapped line would.
    const QByteArrayView near = bytes.sliced(at, std::min(blankReach, paragraphEnd - at));
    if (const qsizetype blank = near.indexOf(' '); blank >= 0) {
        return std::min(at + blank + 1, paragraphEnd);
    }
    // A run without blanks: the first grapheme boundary, looked for in a
    // short stretch around it, else the first code point boundary.
    qsizetype point = at;
    while (point < paragraphEnd && MemoBytes::IsContinuation(bytes[point])) {
        ++point;
    }
    qsizetype from = std::max(paragraph, point - graphemeReach);
    while (from > paragraph && MemoBytes::IsContinuation(bytes[from])) {
        --from;
    }
    const qsizetype to = std::min(paragraphEnd, point + graphemeReach);
    const QByteArrayView stretch = bytes.sliced(from, to - from);
    const QString text = QString::fromUtf8(stretch);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(UnitsOf(stretch.first(point - from)));
    if (finder.isAtBoundary()) {
        return point;
    }
    const qsizetype next = finder.toNextBoundary();
    if (next < 0 || (next >= text.size() && to < paragraphEnd)) {
        return point;
    }
    return from + BytesForUnits(stretch, next);
}

MemoView::BlockPtr MemoView::Lay(const Range &range) const
{
    auto block = std::make_shared<Block>();
    block->start = range.start;
    block->end = range.end;
    block->endsParagraph = range.endsParagraph;
    block->paragraph = range.paragraph;
    block->anywhere = range.anywhere;
    const QByteArrayView bytes = store_.Bytes().sliced(range.start, range.end - range.start);
    QTextLayout &layout = block->layout;
    layout.setText(QString::fromUtf8(bytes));
    layout.setFont(font_);
    QTextOption option;
    // Every chunk of a paragraph takes the paragraph's direction, which its
    // first strongly directed character gives (looked for in its first chunk).
    const QString &text = layout.text();
    const bool rightToLeft =
        range.paragraph == range.start
            ? text.isRightToLeft()
            : QString::fromUtf8(
                  store_.Bytes().sliced(range.paragraph,
                                        std::min(chunkBytes, range.start - range.paragraph)))
                  .isRightToLeft();
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The memo runs left to right: a right-to-left paragraph is ordered by its
    // direction but aligned to the left, as the platform's editors show it.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(range.anywhere ? QTextOption::WrapAnywhere
                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // A chunk's end is shown by the chunk after it.
    if (preeditOffset_ >= range.start &&
        (preeditOffset_ < range.end || (preeditOffset_ == range.end && range.endsParagraph))) {
        block->preeditAt = UnitsOf(bytes.first(preeditOffset_ - range.start));
        block->preeditLength = int(preedit_.size());
        layout.setPreeditArea(block->preeditAt, preedit_);
        QList<QTextLayout::FormatRange> formats = preeditFormats_;
        for (QTextLayout::FormatRange &format : formats) {
            format.start += block->preeditAt;
        }
        layout.setFormats(formats);
    }
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    block->height = y;
    return block;
}

ByteOffset MemoView::Stop(ByteOffset offset, bool forward, QTextLayout::CursorMode mode) const
{
    const BlockPtr block = BlockAt(offset);
    if (forward) {
        if (offset < block->end) {
            const int index = IndexOf(*block, offset);
            return OffsetAt(*block, block->layout.nextCursorPosition(index, mode));
        }
        // Only a paragraph's end ends a block here: the line break is one stop.
        return offset >= store_.Size() ? offset : offset + 2;
    }
    if (offset > block->start) {
        const int index = IndexOf(*block, offset);
        return OffsetAt(*block, block->layout.previousCursorPosition(index, mode));
    }
    if (offset == 0) {
        return 0;
    }
    if (store_.Bytes()[offset - 1] == '\n') {
        return offset - 2;
    }
    const BlockPtr previous = Previous(*block);
    const int index = IndexOf(*previous, previous->end);
    return OffsetAt(*previous, previous->layout.previousCursorPosition(index, mode));
}

MemoView::Line MemoView::LineAt(ByteOffset offset) const
{
    Line line{BlockAt(offset), 0};
    line.line = LineOf(*line.block, offset);
    return line;
}

bool MemoView::NextLine(Line &line) const
{
    if (line.line + 1 < line.block->layout.lineCount()) {
        ++line.line;
        return true;
    }
    BlockPtr next = Next(*line.block);
    if (next == nullptr) {
        return false;
    }
    line = {std::move(next), 0};
    return true;
}

bool MemoView::PreviousLine(Line &line) const
{
    if (line.line > 0) {
        --line.line;
        return true;
    }
    BlockPtr previous = Previous(*line.block);
    if (previous == nullptr) {
        return false;
    }
    const int last = std::max(previous->layout.lineCount() - 1, 0);
    line = {std::move(previous), last};
    return true;
}

ByteOffset MemoView::LineStart(const Line &line) const
{
    return OffsetAt(*line.block, line.block->layout.lineAt(line.line).textStart());
}

qreal MemoView::LineHeight(const Line &line) const
{
    return line.block->layout.lineAt(line.line).height();
}

ByteOffset MemoView::OffsetInLine(const Line &line, int index) const
{
    const Block &block = *line.block;
    const QTextLine text = block.layout.lineAt(line.line);
    const int end = text.textStart() + text.textLength();
    const bool wraps = line.line + 1 < block.layout.lineCount() || !block.endsParagraph;
    if (wraps && index >= end && end > text.textStart()) {
        index = block.layout.previousCursorPosition(end);
    }
    return OffsetAt(block, index);
}

ByteOffset MemoView::Vertical(ByteOffset offset, int lines, qreal x) const
{
    Line line = LineAt(offset);
    if (x < 0) {
        x = XOf(offset);
    }
    int moved = 0;
    while (moved < std::abs(lines) && (lines > 0 ? NextLine(line) : PreviousLine(line))) {
        ++moved;
    }
    if (moved == 0) {
        return offset;
    }
    return OffsetInLine(line, line.block->layout.lineAt(line.line).xToCursor(x));
}

qreal MemoView::XOf(ByteOffset offset) const
{
    const Line line = LineAt(offset);
    return line.block->layout.lineAt(line.line).cursorToX(IndexOf(*line.block, offset));
}

ByteOffset MemoView::LineEdge(ByteOffset offset, bool end) const
{
    const Line line = LineAt(offset);
    const QTextLine text = line.block->layout.lineAt(line.line);
    if (!end) {
        return OffsetAt(*line.block, text.textStart());
    }
    return OffsetInLine(line, text.textStart() + text.textLength());
}
