// The memo's text as the handlers and the library read it, kept in one
// String, with the index that maps between the memo's positions and bytes.
//
// Hard because of the keystroke at 100 MB: the memo's own work per key must
// stay within 1-2 ms, so an edit moves at most half the text (the head for an
// edit in the first half, using the room Qt keeps before the data, the tail
// otherwise), and mapping never walks more than a few KB (checkpoints every
// ~4 KB, 0.01 B/B, shifted after each edit). Nothing but Adopt and an edit
// as large as the text visits the whole text.
#pragma once

#include "text/String.h"
#include "text/Units.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

// Where a change of the text happened, in bytes and in positions. The removed
// stretch is measured in the text before the change, the inserted one in the
// text after it.
struct MemoChange
{
    ByteOffset offset = 0;
    qsizetype removedBytes = 0;
    qsizetype insertedBytes = 0;
    Position position = 0; // as the accessibility events speak
    qsizetype removedLength = 0;
    qsizetype insertedLength = 0;
};

// The text in library form (valid UTF-8, each line break CR LF, no NUL) and
// its checkpoints.
//
// Offsets are bytes of Text(), 0 ... Size(). Positions are UTF-16 units of
// the text as shown, a line break (CR LF) counting one, 0 ... Length().
// A character boundary is an offset not inside a UTF-8 sequence and not
// between the CR and LF of a line break.
//
// Everything that allocates throws std::bad_alloc when memory cannot be had,
// and then has changed nothing.
class MemoStore
{
    struct Checkpoint
    {
        ByteOffset offset;         // a character boundary
        Position position;         // of offset
        qsizetype lineBreaks;      // before offset
        ByteOffset paragraphStart; // of the paragraph offset is in
    };

public:
    // A whole text put aside with its checkpoints (AdoptKeeping, Exchange):
    // what an undo step keeps of a text it replaced, so that putting it back
    // counts nothing and copies nothing.
    class Whole
    {
    public:
        qsizetype Size() const { return text_.size(); }
        // The bytes it keeps, its checkpoints included.
        qsizetype Kept() const
        {
            return text_.size() + qsizetype(checkpoints_.capacity() * sizeof(Checkpoint));
        }

    private:
        friend class MemoStore;
        String text_;
        std::vector<Checkpoint> checkpoints_;
        Position length_ = 0;
        qsizetype lineBreaks_ = 0;
    };

    // About how far apart the checkpoints are, in bytes; never more than
    // twice this.
    static constexpr qsizetype checkpointSpacing = 4096;

    MemoStore();

    // The whole text, shared: cheap. Whoever holds it across an edit makes
    // that edit copy the text once.
    String Text() const { return text_; }
    // The same without touching the reference count; valid until the next
    // edit.
    QByteArrayView Bytes() const { return text_; }
    qsizetype Size() const { return text_.size(); }
    Position Length() const;
    qsizetype LineBreakCount() const;

    // The offset of a position, clamped to 0 ... Length(); a position in the
    // middle of a surrogate pair gives the offset of the pair's character.
    ByteOffset OffsetOf(Position position) const;
    // The position of an offset, clamped to 0 ... Size(); an offset inside a
    // character counts as that character's start.
    Position PositionOf(ByteOffset offset) const;
    // The character boundary at or before an offset (clamped).
    ByteOffset CharacterStart(ByteOffset offset) const;
    // The line breaks that end before an offset.
    qsizetype LineBreaksBefore(ByteOffset offset) const;
    // The start of the paragraph an offset is in: just after the line break
    // before it, or 0. Found through the checkpoints, whatever the
    // paragraph's length.
    ByteOffset ParagraphStart(ByteOffset offset) const;
    // The end of that paragraph: the offset of the CR of its line break, or
    // Size(). Found through the checkpoints too.
    ByteOffset ParagraphEnd(ByteOffset offset) const;

    // The text between two positions as shown: a line break as "\n". Both are
    // clamped and, like OffsetOf, moved off a surrogate pair's middle.
    QString TextBetween(Position from, Position to) const;

    // Replaces the bytes [from, to) with text, which must be library form;
    // from and to must be character boundaries within the text (others are
    // clamped and moved back to one, so that the text stays whole
    // characters). Moves at most half the text (plus the inserted bytes).
    MemoChange Replace(ByteOffset from, ByteOffset to, QByteArrayView text);
    // Takes text (library form) as the whole new text and gives back the old
    // one, both without copying the text, unless text lacks the room an edit
    // near its start needs or is held elsewhere too: then it is copied once
    // into a buffer with room at both ends, so that no keystroke after it has
    // to. A text passed as an rvalue is left as it was when memory cannot be
    // had (std::bad_alloc), so that its owner still holds it.
    String Adopt(const String &text);
    String Adopt(String &&text);
    // The same, giving back the old text whole, with its checkpoints.
    Whole AdoptKeeping(String &&text);
    // Puts back a text put aside and gives back the one it replaces, both
    // with their checkpoints: nothing counted, copied or allocated.
    Whole Exchange(Whole whole) noexcept;

    // A buffer of size bytes, their content undefined, with the room at both
    // ends that Adopt takes without a copy: for whoever builds a whole new
    // text to adopt.
    static String Buffer(qsizetype size);
    // The same empty, with room to append capacity bytes without moving and
    // at the start for a text of up to 1 GB, which appending keeps: for
    // whoever receives a whole new text piece by piece, its size unknown.
    static String EmptyBuffer(qsizetype capacity);
    // Appends bytes to such a buffer, keeping its room at the start.
    static void Append(String &buffer, QByteArrayView bytes);

    // For tests: whether every checkpoint agrees with a fresh count of the
    // text.
    bool CheckpointsAgree() const;
    qsizetype CheckpointCount() const { return qsizetype(checkpoints_.size()); }

private:
    // The last checkpoint at or before an offset, or a position.
    const Checkpoint &CheckpointAtOffset(ByteOffset offset) const;
    const Checkpoint &CheckpointAtPosition(Position position) const;
    // Appends to out the checkpoints after from that text_[from.offset, to)
    // needs, so that none is more than 2 * checkpointSpacing from the next or
    // from to.
    void Split(Checkpoint from, ByteOffset to, std::vector<Checkpoint> &out) const;
    void Rebuild();
    // Adopt's work: text's own buffer taken when it may be, text then left
    // empty; otherwise copied, text left as it was, as it is on failure.
    String Take(String &text);

    String text_;
    // Sorted by offset, the first at 0, each at most 2 * checkpointSpacing
    // from the next and the last as far from the end.
    std::vector<Checkpoint> checkpoints_;
    Position length_ = 0;
    qsizetype lineBreaks_ = 0;
};
