// Hard because the text must be drawn whatever a paragraph's length, wrapped
// as one paragraph, and a keystroke in a 64 M-character paragraph may cost
// 1-2 ms: see MemoView.h.
#include "MemoView.h"

#include "text/MemoBytes.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The cached blocks: more than fill the box several times over.
constexpr std::size_t cacheSize = 48;
// Blocks that end this close before an edit are laid out again too: whether
// a line may break depends on a few characters on either side.
constexpr qsizetype editReach = 128;
// The long paragraphs whose line starts are kept.
constexpr std::size_t paragraphsKept = 8;
// How far past an edit its re-wrap looks for the old lines before it leaves
// the rest of the paragraph to be wrapped when asked.
constexpr qsizetype rewrapReach = 4 * MemoView::blockBytes;
// Whether a block may start at a line start after the one at last: a
// blockBytes on, and not inside an Arabic word unless the word runs on past
// a few blocks, as a layout from there would shape the rest of the word
// without the letters it joins.
bool BlockStarts(QByteArrayView text, ByteOffset start, ByteOffset last)
{
    const auto arabic = [&text](ByteOffset at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        return lead >= 0xd8 && lead <= 0xdd;
    };
    return start >= last + MemoView::blockBytes &&
           (start >= last + 4 * MemoView::blockBytes || start + 1 >= text.size() ||
            !arabic(start) || !arabic(start - 2));
}
// How far a caret step read from the text looks for a grapheme boundary
// before it takes the next code point.
constexpr qsizetype graphemeReach = 64;
// A line of up to this many units has all its caret stops weighed for the
// one nearest an x (8-9 us for a line of mixed prose, 0.4 ms for 512 units
// of letters and marks); a longer one, only ever of zero-width characters,
// those beside Qt's answer.
constexpr int nearestReach = 512;

// UTF-16 units of valid UTF-8 without line breaks.
int UnitsOf(QByteArrayView bytes)
{
    return int(MemoBytes::CountUnits(bytes));
}

// The text of valid UTF-8 as the layout holds it: a byte order mark at its
// start kept, where QString::fromUtf8 drops it and every index after it
// would be one off.
QString Utf16Of(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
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

MemoView::MemoView(const MemoStore &store) : store_(store)
{
    wrap_.SetFont(font_);
    wrap_.SetWidth(width_);
}

void MemoView::SetFont(const QFont &font)
{
    if (font != font_) {
        font_ = font;
        wrap_.SetFont(font_);
        Clear();
    }
}

void MemoView::SetWidth(qreal width)
{
    width = std::max<qreal>(width, 1);
    if (width != width_) {
        width_ = width;
        wrap_.SetWidth(width_);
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

void MemoView::Changed(const MemoChange &change)
{
    const ByteOffset offset = change.offset;
    const qsizetype delta = change.insertedBytes - change.removedBytes;
    // Blocks wholly before the edit keep their bytes and their bounds; the
    // rest are few (those in view), and laid out again. So are those of a
    // long paragraph from where its lines changed.
    ByteOffset rewrapped = offset;
    ByteOffset paragraph = -1;
    for (auto it = paragraphs_.begin(); it != paragraphs_.end();) {
        Lines &lines = *it;
        if (offset + change.removedBytes < lines.paragraph) {
            lines.paragraph += delta;
            lines.end += delta;
            for (ByteOffset &start : lines.starts) {
                start += delta;
            }
        } else if (offset <= lines.end) {
            const ByteOffset from = Rewrap(lines, change);
            if (from < 0) {
                it = paragraphs_.erase(it);
                continue;
            }
            rewrapped = std::min(rewrapped, from);
            paragraph = lines.paragraph;
        }
        ++it;
    }
    std::erase_if(cache_, [&](const BlockPtr &block) {
        return block->end + editReach >= offset ||
               (block->paragraph == paragraph && block->end > rewrapped);
    });
}

ByteOffset MemoView::Rewrap(Lines &lines, const MemoChange &change) const
{
    // A paragraph the edit joined or split, or whose start it moved, is
    // found anew.
    const ByteOffset offset = change.offset;
    const qsizetype delta = change.insertedBytes - change.removedBytes;
    if (offset < lines.paragraph || offset + change.removedBytes > lines.end ||
        store_.ParagraphStart(offset) != lines.paragraph ||
        store_.ParagraphEnd(offset) != lines.end + delta) {
        return -1;
    }
    lines.end += delta;
    // An edit changes the line it is on and may pull words up onto the line
    // before; that line's start stands. It lies in the block before the
    // edit's, or in the edit's first.
    std::vector<ByteOffset> &starts = lines.starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t keep = std::max<std::ptrdiff_t>(after - starts.begin() - 2, 0);
    const ByteOffset from = starts[keep];
    const ByteOffset editEnd = offset + change.insertedBytes;
    std::vector<ByteOffset> old;
    for (auto it = after; it != starts.end(); ++it) {
        if (*it >= offset + change.removedBytes) {
            old.push_back(*it + delta);
        }
    }
    const bool wasComplete = lines.complete;
    starts.resize(keep + 1);
    lines.complete = true;
    std::size_t next = 0;
    wrap_.Walk(store_.Bytes(), lines.paragraph, from, lines.end, lines.rightToLeft,
               [&](ByteOffset start) {
                   while (next < old.size() && old[next] < start) {
                       ++next;
                   }
                   if (start >= editEnd && next < old.size() && old[next] == start) {
                       // The lines meet the old ones again: the rest stand, shifted.
                       if (start - starts.back() < blockBytes / 2 && starts.size() > keep + 1) {
                           starts.pop_back();
                       }
                       starts.insert(starts.end(), old.begin() + std::ptrdiff_t(next), old.end());
                       lines.complete = wasComplete;
                       return false;
                   }
                   if (BlockStarts(store_.Bytes(), start, starts.back())) {
                       starts.push_back(start);
                   }
                   if (start > editEnd + rewrapReach) {
                       lines.complete = false;
                       return false;
                   }
                   return true;
               });
    return from;
}

void MemoView::Clear()
{
    cache_.clear();
    paragraphs_.clear();
}

MemoView::Lines &MemoView::LinesOf(ByteOffset paragraph, ByteOffset end) const
{
    const auto found =
        std::find_if(paragraphs_.begin(), paragraphs_.end(),
                     [&](const Lines &lines) { return lines.paragraph == paragraph; });
    if (found != paragraphs_.end()) {
        std::rotate(found, found + 1, paragraphs_.end());
        return paragraphs_.back();
    }
    if (paragraphs_.size() >= paragraphsKept) {
        paragraphs_.erase(paragraphs_.begin());
    }
    Lines lines;
    lines.paragraph = paragraph;
    lines.end = end;
    // Its direction is that of its first strongly directed character, looked
    // for in its first block's worth.
    lines.rightToLeft =
        QString::fromUtf8(store_.Bytes().sliced(paragraph, std::min(blockBytes, end - paragraph)))
            .isRightToLeft();
    lines.starts.push_back(paragraph);
    paragraphs_.push_back(std::move(lines));
    return paragraphs_.back();
}

void MemoView::Extend(Lines &lines, ByteOffset offset) const
{
    if (lines.complete || lines.starts.back() > offset) {
        return;
    }
    bool stopped = false;
    wrap_.Walk(store_.Bytes(), lines.paragraph, lines.starts.back(), lines.end, lines.rightToLeft,
               [&](ByteOffset start) {
                   if (BlockStarts(store_.Bytes(), start, lines.starts.back())) {
                       lines.starts.push_back(start);
                       if (start > offset) {
                           stopped = true;
                           return false;
                       }
                   }
                   return true;
               });
    lines.complete = !stopped;
}

MemoView::Range MemoView::RangeAt(ByteOffset offset) const
{
    const qsizetype paragraph = store_.ParagraphStart(offset);
    const qsizetype end = store_.ParagraphEnd(offset);
    if (end - paragraph <= blockBytes) {
        const bool rightToLeft =
            QString::fromUtf8(store_.Bytes().sliced(paragraph, end - paragraph)).isRightToLeft();
        return {paragraph, end, true, rightToLeft, paragraph};
    }
    Lines &lines = LinesOf(paragraph, end);
    Extend(lines, offset);
    const auto after = std::upper_bound(lines.starts.begin(), lines.starts.end(), offset);
    const ByteOffset start = *(after - 1);
    const ByteOffset next = after == lines.starts.end() ? end : *after;
    return {start, next, next >= end, lines.rightToLeft, paragraph};
}

MemoView::BlockPtr MemoView::Lay(const Range &range) const
{
    auto block = std::make_shared<Block>();
    block->start = range.start;
    block->end = range.end;
    block->endsParagraph = range.endsParagraph;
    block->paragraph = range.paragraph;
    const QByteArrayView bytes = store_.Bytes().sliced(range.start, range.end - range.start);
    QTextLayout &layout = block->layout;
    layout.setText(Utf16Of(bytes));
    layout.setFont(font_);
    QTextOption option;
    // Every block of a paragraph takes the paragraph's direction.
    const bool rightToLeft = range.rightToLeft;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The memo runs left to right: a right-to-left paragraph is ordered by its
    // direction but aligned to the left, as the platform's editors show it.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // A block's end is shown by the block after it.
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
    const ByteOffset stop = LayoutStop(offset, forward, mode);
    if (forward ? stop > offset || offset >= store_.Size() : stop < offset || offset <= 0) {
        return stop;
    }
    // The layout offers no stop that moves (inside a pre-edit, say): the
    // caret still never sticks.
    return CharacterStop(offset, forward);
}

ByteOffset MemoView::LayoutStop(ByteOffset offset, bool forward, QTextLayout::CursorMode mode) const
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

ByteOffset MemoView::CharacterStop(ByteOffset offset, bool forward) const
{
    const QByteArrayView bytes = store_.Bytes();
    if (forward ? bytes[offset] == '\r' : bytes[offset - 1] == '\n') {
        return forward ? offset + 2 : offset - 2;
    }
    // The next grapheme boundary in a short stretch of the paragraph, where
    // it is not the stretch's own edge; else the next code point.
    const ByteOffset paragraph = store_.ParagraphStart(offset);
    const ByteOffset paragraphEnd = store_.ParagraphEnd(offset);
    const ByteOffset from = store_.CharacterStart(std::max(paragraph, offset - graphemeReach));
    const ByteOffset to = store_.CharacterStart(std::min(paragraphEnd, offset + graphemeReach));
    const QByteArrayView stretch = bytes.sliced(from, to - from);
    const QString text = Utf16Of(stretch);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype at = UnitsOf(stretch.first(offset - from));
    finder.setPosition(at);
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    const bool inside = next > 0 && next < text.size();
    const bool atParagraphEdge =
        (next == 0 && from == paragraph) || (next == text.size() && to == paragraphEnd);
    if (next >= 0 && (inside || atParagraphEdge)) {
        // A boundary inside a pair (Qt marks some) stands for the pair's end.
        const ByteOffset stop = from + BytesForUnits(stretch, next);
        if (forward ? stop > offset : stop < offset) {
            return stop;
        }
    }
    if (!forward) {
        return store_.CharacterStart(offset - 1);
    }
    ByteOffset after = offset + 1;
    while (after < bytes.size() && MemoBytes::IsContinuation(bytes[after])) {
        ++after;
    }
    return after;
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

int MemoView::LastStop(const Line &line) const
{
    // A wrapped line's end is the next line's start, which that line owns;
    // this one's last stop is the one before it.
    const Block &block = *line.block;
    const QTextLine text = block.layout.lineAt(line.line);
    const int start = text.textStart();
    const int end = start + text.textLength();
    const bool wraps = line.line + 1 < block.layout.lineCount() || !block.endsParagraph;
    return wraps && end > start ? std::max(start, block.layout.previousCursorPosition(end)) : end;
}

ByteOffset MemoView::OffsetAtX(const Line &line, qreal x) const
{
    const QTextLayout &layout = line.block->layout;
    const QTextLine text = layout.lineAt(line.line);
    const int start = text.textStart();
    const int last = LastStop(line);
    const auto distance = [&](int index) { return std::abs(text.cursorToX(index) - x); };
    // Qt's answer is not always the line's: past either end of a
    // right-to-left line's text it gives the stop before the line's start
    // (the line before's) or the line's end (the next line's start), and on
    // a wrapped right-to-left line it can be off by the width of the blank
    // that ends it.
    int best = std::clamp(text.xToCursor(x), start, last);
    qreal bestDistance = distance(best);
    const auto weigh = [&](int index) {
        if (index >= start && index <= last && distance(index) < bestDistance) {
            best = index;
            bestDistance = distance(index);
        }
    };
    if (last - start <= nearestReach) {
        // x need not run with the logical order: every stop of the line is
        // weighed.
        for (int index = start;;) {
            weigh(index);
            const int next = layout.nextCursorPosition(index);
            if (next <= index || next > last) {
                break;
            }
            index = next;
        }
    } else {
        // A line of many zero-width characters: the stops beside Qt's.
        const int found = best;
        weigh(layout.previousCursorPosition(found));
        weigh(layout.nextCursorPosition(found));
    }
    return OffsetAt(*line.block, best);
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
    return OffsetAtX(line, x);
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
    return OffsetAt(*line.block, LastStop(line));
}
