// Hard because of the keystroke at 100 MB (see MemoStore.h): an edit moves
// the shorter side of the text, and the checkpoints after it are shifted,
// not recounted.
#include "MemoStore.h"

#include "text/MemoBytes.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

using namespace MemoBytes;

namespace {

// The room a buffer of this size gets at each end when the store makes one:
// typing fills it slowly, a paste larger than it makes a new buffer anyway.
qsizetype RoomFor(qsizetype size)
{
    return std::max<qsizetype>(size / 32, 64);
}

// Large buffers are filled at once, by a copy or a rebuild: in huge pages
// that costs one fault every 2 MB rather than every 4 KB (a third of
// adopting a new 100 MB text went to the faults).
void PreferHugePages(char *start, qsizetype bytes)
{
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (bytes < qsizetype(4 * huge)) {
        return;
    }
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const auto last =
        (reinterpret_cast<std::uintptr_t>(start) + std::uintptr_t(bytes)) & ~(huge - 1);
    if (last > first) {
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
}

// A String of size bytes, their content undefined, with room at both ends.
String RoomyBuffer(qsizetype size, qsizetype front, qsizetype back)
{
    String buffer;
    buffer.reserve(front + size + back);
    PreferHugePages(buffer.data(), front + size + back);
    buffer.resize(front + size);
    // Removing at the start only moves Qt's data pointer: the bytes before
    // it become free room.
    buffer.remove(0, front);
    return buffer;
}

const unsigned char *UnsignedBytes(const String &text)
{
    return reinterpret_cast<const unsigned char *>(text.constData());
}

// Whether an offset of library text is inside a character.
bool InsideCharacter(const unsigned char *bytes, qsizetype size, qsizetype at)
{
    return at > 0 && at < size &&
           (IsContinuation(bytes[at]) || (bytes[at] == '\n' && bytes[at - 1] == '\r'));
}

qsizetype LastLineFeed(const unsigned char *bytes, qsizetype from, qsizetype to)
{
    if (to <= from) {
        return -1;
    }
    const void *found = memrchr(bytes + from, '\n', std::size_t(to - from));
    return found == nullptr ? -1 : static_cast<const unsigned char *>(found) - bytes;
}

} // namespace

String MemoStore::Buffer(qsizetype size)
{
    return RoomyBuffer(size, RoomFor(size), RoomFor(size));
}

String MemoStore::EmptyBuffer(qsizetype capacity)
{
    // Room at the start for a text of up to 1 GB whatever the capacity: the
    // size is not known beforehand (xclip announces none), appending grows
    // the buffer in place, keeping the room before it, and the room costs
    // address space alone until typing takes it.
    constexpr qsizetype largeText = qsizetype{1} << 30;
    const qsizetype front = std::max(RoomFor(capacity), RoomFor(largeText) / 8);
    // Made with one byte so that dropping it keeps the room before it (a
    // buffer emptied from its start keeps its data where it was).
    String buffer = RoomyBuffer(1, front, RoomFor(capacity) + capacity);
    buffer.truncate(0);
    return buffer;
}

void MemoStore::Append(String &buffer, QByteArrayView bytes)
{
    String::DataPointer &data = buffer.data_ptr();
    if (!data.needsDetach() && data.freeSpaceAtEnd() < bytes.size()) {
        // Grown as appending grows it, by reallocating in place (the
        // allocator moves the pages, not the bytes), and asked for so
        // directly: appending would first move the bytes to the start,
        // giving up the room there, while it is large enough to take them.
        data.reallocateAndGrow(QArrayData::GrowsAtEnd, std::max(bytes.size(), buffer.size()));
    }
    buffer.append(bytes);
}

MemoStore::MemoStore()
{
    checkpoints_.push_back({0, 0, 0, 0});
}

Position MemoStore::Length() const
{
    return length_;
}

qsizetype MemoStore::LineBreakCount() const
{
    return lineBreaks_;
}

const MemoStore::Checkpoint &MemoStore::CheckpointAtOffset(ByteOffset offset) const
{
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), offset,
        [](qsizetype value, const Checkpoint &checkpoint) { return value < checkpoint.offset; });
    return *(after - 1);
}

const MemoStore::Checkpoint &MemoStore::CheckpointAtPosition(Position position) const
{
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), position,
        [](qsizetype value, const Checkpoint &checkpoint) { return value < checkpoint.position; });
    return *(after - 1);
}

ByteOffset MemoStore::CharacterStart(ByteOffset offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, text_.size());
    const unsigned char *bytes = UnsignedBytes(text_);
    while (InsideCharacter(bytes, text_.size(), offset)) {
        --offset;
    }
    return offset;
}

ByteOffset MemoStore::OffsetOf(Position position) const
{
    if (position <= 0) {
        return 0;
    }
    if (position >= length_) {
        return text_.size();
    }
    const Checkpoint &from = CheckpointAtPosition(position);
    const unsigned char *bytes = UnsignedBytes(text_);
    const qsizetype size = text_.size();
    qsizetype at = from.offset;
    qsizetype units = from.position;
    // The characters starting in eight bytes take nine positions at most.
    while (units + 9 <= position && at + 8 <= size) {
        units += UnitsStartingIn(Load8(bytes + at));
        at += 8;
    }
    // Back to the start of the character the words stopped in.
    while (InsideCharacter(bytes, size, at)) {
        --at;
        units -= UnitsStartingAt(bytes[at]);
    }
    while (at < size) {
        const unsigned char lead = bytes[at];
        const int units1 = lead >= 0xf0 ? 2 : 1;
        if (units + units1 > position) {
            break; // also in the middle of a surrogate pair
        }
        units += units1;
        at += lead < 0x80 ? (lead == '\r' ? 2 : 1) : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    }
    return at;
}

Position MemoStore::PositionOf(ByteOffset offset) const
{
    offset = CharacterStart(offset);
    const Checkpoint &from = CheckpointAtOffset(offset);
    return from.position +
           CountUnits(QByteArrayView(text_).sliced(from.offset, offset - from.offset));
}

qsizetype MemoStore::LineBreaksBefore(ByteOffset offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, text_.size());
    const Checkpoint &from = CheckpointAtOffset(offset);
    return from.lineBreaks +
           CountLineFeeds(QByteArrayView(text_).sliced(from.offset, offset - from.offset));
}

ByteOffset MemoStore::ParagraphStart(ByteOffset offset) const
{
    offset = CharacterStart(offset);
    const Checkpoint &from = CheckpointAtOffset(offset);
    const qsizetype lineFeed = LastLineFeed(UnsignedBytes(text_), from.offset, offset);
    return lineFeed < 0 ? from.paragraphStart : lineFeed + 1;
}

ByteOffset MemoStore::ParagraphEnd(ByteOffset offset) const
{
    offset = CharacterStart(offset);
    const qsizetype before = LineBreaksBefore(offset);
    // The first checkpoint with a line break between offset and itself; the
    // line break lies after the checkpoint before it.
    const auto next = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), before,
                                       [](qsizetype value, const Checkpoint &checkpoint) {
                                           return value < checkpoint.lineBreaks;
                                       });
    const qsizetype from = std::max(offset, (next - 1)->offset);
    const qsizetype to = next == checkpoints_.end() ? text_.size() : next->offset;
    const void *found =
        from < to ? std::memchr(text_.constData() + from, '\r', std::size_t(to - from)) : nullptr;
    return found == nullptr ? text_.size() : static_cast<const char *>(found) - text_.constData();
}

QString MemoStore::TextBetween(Position from, Position to) const
{
    const qsizetype start = OffsetOf(std::min(from, to));
    const qsizetype end = OffsetOf(std::max(from, to));
    // Kept as it stands, a byte order mark included.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString shown = decoder.decode(QByteArrayView(text_).sliced(start, end - start));
    shown.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    return shown;
}

void MemoStore::Split(Checkpoint from, ByteOffset to, std::vector<Checkpoint> &out) const
{
    const unsigned char *bytes = UnsignedBytes(text_);
    const qsizetype size = text_.size();
    while (to - from.offset > 2 * checkpointSpacing) {
        qsizetype at = from.offset + checkpointSpacing;
        while (InsideCharacter(bytes, size, at)) {
            ++at;
        }
        qsizetype units = 0;
        qsizetype lineFeeds = 0;
        CountStretch(QByteArrayView(text_).sliced(from.offset, at - from.offset), units, lineFeeds);
        const qsizetype lineFeed = lineFeeds > 0 ? LastLineFeed(bytes, from.offset, at) : -1;
        from = {at, from.position + units, from.lineBreaks + lineFeeds,
                lineFeed < 0 ? from.paragraphStart : lineFeed + 1};
        out.push_back(from);
    }
}

void MemoStore::Rebuild()
{
    // With room for the checkpoints edits add: filled to the brim, the first
    // edit that may add one (a keystroke in the middle) would move the whole
    // index to a new allocation, fresh pages faulted in (some 0.2 ms of a
    // 1 ms keystroke at 10 MB, growing with the text).
    const auto expected = std::size_t(text_.size() / checkpointSpacing + 1);
    std::vector<Checkpoint> fresh;
    fresh.reserve(expected + expected / 16 + 16);
    fresh.push_back({0, 0, 0, 0});
    Split(fresh.front(), text_.size(), fresh);
    const Checkpoint &last = fresh.back();
    const QByteArrayView rest = QByteArrayView(text_).sliced(last.offset);
    length_ = last.position + CountUnits(rest);
    lineBreaks_ = last.lineBreaks + CountLineFeeds(rest);
    checkpoints_ = std::move(fresh);
}

MemoChange MemoStore::Replace(ByteOffset from, ByteOffset to, QByteArrayView text)
{
    const qsizetype size = text_.size();
    Q_ASSERT_X(from >= 0 && from <= to && to <= size, "MemoStore::Replace", "outside the text");
    Q_ASSERT_X(CharacterStart(from) == from && CharacterStart(to) == to, "MemoStore::Replace",
               "not at a character boundary");
    // Whatever the caller got wrong, the text stays whole characters.
    const ByteOffset offset = CharacterStart(from);
    const qsizetype count = std::max<qsizetype>(CharacterStart(to) - offset, 0);
    // Text that points into our own buffer would move under us.
    String own;
    if (!text.isEmpty() && text.data() >= text_.constData() &&
        text.data() < text_.constData() + size) {
        own = text.toByteArray();
        text = own;
    }
    const qsizetype end = offset + count;
    const qsizetype inserted = text.size();
    const qsizetype delta = inserted - count;

    MemoChange change;
    change.offset = offset;
    change.removedBytes = count;
    change.insertedBytes = inserted;
    change.position = PositionOf(offset);
    change.removedLength = PositionOf(end) - change.position;
    qsizetype insertedLineBreaks = 0;
    CountStretch(text, change.insertedLength, insertedLineBreaks);
    const qsizetype removedLineBreaks = LineBreaksBefore(end) - LineBreaksBefore(offset);
    // The paragraph start of the checkpoints after the edit that have no line
    // break between it and themselves.
    const qsizetype lastInsertedLineFeed =
        LastLineFeed(reinterpret_cast<const unsigned char *>(text.data()), 0, inserted);
    const qsizetype startAfterEdit =
        lastInsertedLineFeed >= 0 ? offset + lastInsertedLineFeed + 1 : ParagraphStart(offset);

    // The checkpoints: [0, keep] stay, (keep, shift) go, [shift, ...) move.
    const auto firstAfter = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), offset,
        [](qsizetype value, const Checkpoint &checkpoint) { return value < checkpoint.offset; });
    const std::size_t keep = std::size_t(firstAfter - checkpoints_.begin()) - 1;
    std::size_t shift = keep + 1;
    while (shift < checkpoints_.size() && checkpoints_[shift].offset < end) {
        ++shift;
    }
    // Everything that may allocate happens before the text changes: the
    // checkpoints the edit adds, at most one per spacing of the stretch
    // between the two kept ones.
    const qsizetype stretchEnd =
        (shift < checkpoints_.size() ? checkpoints_[shift].offset : size) + delta;
    const auto added =
        std::size_t((stretchEnd - checkpoints_[keep].offset) / checkpointSpacing + 1);
    std::vector<Checkpoint> fresh;
    fresh.reserve(added);
    if (checkpoints_.capacity() < checkpoints_.size() + added) {
        // Growing by half, not to the size: typing adds one now and then.
        checkpoints_.reserve(
            std::max(checkpoints_.size() + added, checkpoints_.capacity() * 3 / 2));
    }

    // The text: the shorter side moves.
    const bool moveHead = offset < size - end;
    const qsizetype front = text_.data_ptr().freeSpaceAtBegin();
    const qsizetype back = text_.data_ptr().freeSpaceAtEnd();
    if (!text_.isDetached() || (delta > 0 && (moveHead ? front : back) < delta)) {
        const qsizetype newSize = size + delta;
        String buffer = RoomyBuffer(newSize, RoomFor(newSize), RoomFor(newSize));
        char *out = buffer.data();
        std::memcpy(out, text_.constData(), std::size_t(offset));
        if (inserted > 0) {
            std::memcpy(out + offset, text.data(), std::size_t(inserted));
        }
        std::memcpy(out + offset + inserted, text_.constData() + end, std::size_t(size - end));
        text_ = std::move(buffer);
    } else if (delta == 0) {
        if (inserted > 0) {
            std::memcpy(text_.data() + offset, text.data(), std::size_t(inserted));
        }
    } else if (moveHead) {
        if (delta > 0) {
            // Into the room before the text: constant time.
            text_.insert(0, delta, '\0');
            std::memmove(text_.data(), text_.data() + delta, std::size_t(offset));
        } else {
            std::memmove(text_.data() - delta, text_.data(), std::size_t(offset));
            text_.remove(0, -delta);
        }
        if (inserted > 0) {
            std::memcpy(text_.data() + offset, text.data(), std::size_t(inserted));
        }
    } else {
        if (delta > 0) {
            text_.resize(size + delta);
        }
        char *data = text_.data();
        std::memmove(data + offset + inserted, data + end, std::size_t(size - end));
        if (inserted > 0) {
            std::memcpy(data + offset, text.data(), std::size_t(inserted));
        }
        if (delta < 0) {
            text_.resize(size + delta);
        }
    }

    // The checkpoints after the edit keep their characters: shifted.
    const qsizetype positionDelta = change.insertedLength - change.removedLength;
    const qsizetype lineBreakDelta = insertedLineBreaks - removedLineBreaks;
    for (std::size_t i = shift; i < checkpoints_.size(); ++i) {
        Checkpoint &checkpoint = checkpoints_[i];
        checkpoint.offset += delta;
        checkpoint.position += positionDelta;
        checkpoint.lineBreaks += lineBreakDelta;
        checkpoint.paragraphStart =
            checkpoint.paragraphStart > end ? checkpoint.paragraphStart + delta : startAfterEdit;
    }
    checkpoints_.erase(checkpoints_.begin() + std::ptrdiff_t(keep + 1),
                       checkpoints_.begin() + std::ptrdiff_t(shift));
    // Two in one place when the edit removed everything between them.
    if (keep + 1 < checkpoints_.size() &&
        checkpoints_[keep + 1].offset == checkpoints_[keep].offset) {
        checkpoints_.erase(checkpoints_.begin() + std::ptrdiff_t(keep + 1));
    }
    const qsizetype nextOffset =
        keep + 1 < checkpoints_.size() ? checkpoints_[keep + 1].offset : text_.size();
    Split(checkpoints_[keep], nextOffset, fresh);
    checkpoints_.insert(checkpoints_.begin() + std::ptrdiff_t(keep + 1), fresh.begin(),
                        fresh.end());

    length_ += positionDelta;
    lineBreaks_ += lineBreakDelta;
    return change;
}

String MemoStore::Take(String &text)
{
    // A text held elsewhere too would be copied by the first edit: copied
    // now instead, so that no keystroke pays for it.
    const qsizetype room = RoomFor(text.size()) / 8;
    const bool copies =
        !text.isEmpty() && (!text.isDetached() || text.data_ptr().freeSpaceAtBegin() < room ||
                            text.data_ptr().freeSpaceAtEnd() < room);
    String copy;
    if (copies) {
        copy = RoomyBuffer(text.size(), RoomFor(text.size()), RoomFor(text.size()));
        std::memcpy(copy.data(), text.constData(), std::size_t(text.size()));
    }
    String &incoming = copies ? copy : text;
    std::swap(text_, incoming);
    try {
        Rebuild();
    } catch (const std::bad_alloc &) {
        std::swap(text_, incoming);
        throw;
    }
    return std::exchange(incoming, String());
}

String MemoStore::Adopt(const String &text)
{
    String shared = text;
    return Take(shared);
}

String MemoStore::Adopt(String &&text)
{
    return Take(text);
}

MemoStore::Whole MemoStore::AdoptKeeping(String &&text)
{
    // The old checkpoints go with the old text as they are, room included,
    // not copied (a copy filled to the brim made the first keystroke after
    // an undo move the whole index); Take replaces them only once nothing
    // can fail, so they come back if it does.
    Whole old;
    old.length_ = length_;
    old.lineBreaks_ = lineBreaks_;
    std::swap(old.checkpoints_, checkpoints_);
    try {
        old.text_ = Take(text);
    } catch (...) {
        std::swap(old.checkpoints_, checkpoints_);
        throw;
    }
    return old;
}

MemoStore::Whole MemoStore::Exchange(Whole whole) noexcept
{
    std::swap(text_, whole.text_);
    std::swap(checkpoints_, whole.checkpoints_);
    std::swap(length_, whole.length_);
    std::swap(lineBreaks_, whole.lineBreaks_);
    return whole;
}

bool MemoStore::CheckpointsAgree() const
{
    if (checkpoints_.empty() || checkpoints_.front().offset != 0) {
        return false;
    }
    const unsigned char *bytes = UnsignedBytes(text_);
    // Counted afresh from one checkpoint to the next.
    Checkpoint counted{0, 0, 0, 0};
    for (const Checkpoint &checkpoint : checkpoints_) {
        if (checkpoint.offset < counted.offset || checkpoint.offset > text_.size() ||
            (&checkpoint != &checkpoints_.front() && checkpoint.offset == counted.offset) ||
            checkpoint.offset - counted.offset > 2 * checkpointSpacing ||
            InsideCharacter(bytes, text_.size(), checkpoint.offset)) {
            return false;
        }
        const QByteArrayView stretch =
            QByteArrayView(text_).sliced(counted.offset, checkpoint.offset - counted.offset);
        const qsizetype lineFeed = LastLineFeed(bytes, counted.offset, checkpoint.offset);
        counted = {checkpoint.offset, counted.position + CountUnits(stretch),
                   counted.lineBreaks + CountLineFeeds(stretch),
                   lineFeed < 0 ? counted.paragraphStart : lineFeed + 1};
        if (checkpoint.position != counted.position ||
            checkpoint.lineBreaks != counted.lineBreaks ||
            checkpoint.paragraphStart != counted.paragraphStart) {
            return false;
        }
    }
    return text_.size() - counted.offset <= 2 * checkpointSpacing && length_ == CountUnits(text_) &&
           lineBreaks_ == CountLineFeeds(text_);
}
