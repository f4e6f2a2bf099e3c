// Hard because of the clean-ups at 100 MB (see MemoUndo.h): the compact
// record is found by comparing eight bytes at a time and taking the first
// difference from a bit scan, and rebuilt a run of kept or removed bytes at a
// time.
#include "MemoUndo.h"

#include "text/MemoBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <malloc.h>

using namespace MemoBytes;

namespace {

// Freed text of at least this much goes back to the system at once: the
// allocator keeps large freed blocks in its heap otherwise.
constexpr qsizetype trimBytes = 1024 * 1024;

bool HoldsLineBreak(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

struct MemoUndo::Step
{
    enum class Kind
    {
        Edit,    // removed at offset, replaced by inserted
        Whole,   // the whole text; other is the text on the other side
        Removal, // the whole text, from which the marked bytes went
    };
    Kind kind = Kind::Edit;
    qsizetype offset = 0;
    String removed; // Edit: the bytes removed; Removal: the bytes the bits mark
    String inserted;
    String other;
    std::vector<std::uint64_t> bits; // Removal: one a byte of the old text
    qsizetype oldSize = 0;           // Whole and Removal
    qsizetype newSize = 0;
    MemoSelection before;
    MemoSelection after;

    // As historyLimit counts: the text the step removed and inserted.
    qsizetype Held() const
    {
        return kind == Kind::Edit ? removed.size() + inserted.size() : oldSize + newSize;
    }
    qsizetype Kept() const
    {
        return removed.size() + inserted.size() + other.size() +
               qsizetype(bits.size() * sizeof(std::uint64_t));
    }
};

namespace {

// Marks in bits the bytes of before that after lacks, and collects them, when
// after is before with some bytes removed; false otherwise. Greedy: each
// byte of before is kept when it is the next byte of after, which finds the
// removal whenever there is one. Equal stretches are skipped eight bytes at
// a time, the first difference found by a bit scan.
bool FindRemoval(QByteArrayView before, QByteArrayView after, std::vector<std::uint64_t> &bits,
                 String &removed)
{
    const qsizetype oldSize = before.size();
    const qsizetype newSize = after.size();
    const qsizetype removable = oldSize - newSize;
    const auto *oldBytes = reinterpret_cast<const unsigned char *>(before.data());
    const auto *newBytes = reinterpret_cast<const unsigned char *>(after.data());
    bits.assign(std::size_t((oldSize + 63) / 64), 0);
    removed.resize(removable);
    char *out = removed.data();
    qsizetype count = 0;
    qsizetype i = 0;
    qsizetype j = 0;
    while (j < newSize) {
        while (i + 8 <= oldSize && j + 8 <= newSize) {
            const std::uint64_t difference = Load8(oldBytes + i) ^ Load8(newBytes + j);
            if (difference != 0) {
                const int same = __builtin_ctzll(difference) / 8;
                i += same;
                j += same;
                break;
            }
            i += 8;
            j += 8;
        }
        if (j == newSize) {
            break;
        }
        if (i == oldSize) {
            return false; // after is longer than what is left of before
        }
        if (oldBytes[i] == newBytes[j]) {
            ++i;
            ++j;
            continue;
        }
        if (count == removable) {
            return false;
        }
        bits[std::size_t(i / 64)] |= std::uint64_t{1} << (i % 64);
        out[count++] = char(oldBytes[i]);
        ++i;
    }
    // What is left of before went.
    for (; i < oldSize; ++i) {
        bits[std::size_t(i / 64)] |= std::uint64_t{1} << (i % 64);
        out[count++] = char(oldBytes[i]);
    }
    return count == removable;
}

// The old text from the new one: each marked byte from removed, each other
// one from the new text, in turn. Both are read a byte past what they give
// (their terminating NUL, never used); unmarked words are copied whole.
void PutBack(const std::vector<std::uint64_t> &bits, qsizetype oldSize, const char *kept,
             const char *removed, char *out)
{
    for (std::size_t word = 0; word < bits.size(); ++word) {
        const int width = int(std::min<qsizetype>(64, oldSize - qsizetype(word) * 64));
        const std::uint64_t marks = bits[word];
        if (marks == 0) {
            std::memcpy(out, kept, std::size_t(width));
            out += width;
            kept += width;
            continue;
        }
        for (int k = 0; k < width; ++k) {
            const std::uint64_t gone = (marks >> k) & 1;
            // Both read, so that the choice needs no branch.
            const char fromRemoved = *removed;
            const char fromKept = *kept;
            out[k] = gone != 0 ? fromRemoved : fromKept;
            removed += gone;
            kept += gone ^ 1;
        }
        out += width;
    }
}

// The new text from the old one: the bytes not marked. Writes a byte past
// the new text's end (in its room; the caller puts the NUL back).
void TakeOut(const std::vector<std::uint64_t> &bits, qsizetype oldSize, const char *old, char *out)
{
    for (std::size_t word = 0; word < bits.size(); ++word) {
        const int width = int(std::min<qsizetype>(64, oldSize - qsizetype(word) * 64));
        const std::uint64_t marks = bits[word];
        if (marks == 0) {
            std::memcpy(out, old, std::size_t(width));
            out += width;
            old += width;
            continue;
        }
        for (int k = 0; k < width; ++k) {
            *out = old[k];
            out += ((marks >> k) & 1) ^ 1;
        }
        old += width;
    }
}

// The change of the whole text to text, told before it happens.
MemoChange WholeChange(const MemoStore &store, const String &text)
{
    MemoChange change;
    change.removedBytes = store.Size();
    change.removedLength = store.Length();
    change.insertedBytes = text.size();
    change.insertedLength = MemoBytes::CountUnits(text);
    return change;
}

} // namespace

MemoUndo::MemoUndo() = default;
MemoUndo::~MemoUndo() = default;

qsizetype MemoUndo::Kept() const
{
    qsizetype kept = 0;
    for (const auto &step : steps_) {
        kept += step->Kept();
    }
    return kept;
}

void MemoUndo::EndMerge()
{
    open_ = openForRemoval_ = false;
}

void MemoUndo::SetEnabled(bool enable)
{
    enabled_ = enable;
    if (!enable) {
        Clear();
    }
}

void MemoUndo::Clear()
{
    const bool large = Kept() >= trimBytes;
    steps_.clear();
    done_ = 0;
    held_ = 0;
    open_ = openForRemoval_ = false;
    if (large) {
        malloc_trim(0);
    }
}

void MemoUndo::DropRedoStepsBeforeLast()
{
    // Moving the pointers allocates nothing: this cannot fail after the
    // store has changed.
    const auto first = steps_.begin() + std::ptrdiff_t(done_);
    const auto last = steps_.end() - 1;
    for (auto step = first; step != last; ++step) {
        held_ -= (*step)->Held();
    }
    steps_.erase(first, last);
    ++done_;
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                          MemoSelection before, Merge merge)
{
    const Position caret = store.PositionOf(store.CharacterStart(from)) + CountUnits(text);
    return Edit(store, from, to, text, before, {caret, caret}, merge);
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, QByteArrayView text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    return Edit(store, from, to, text.toByteArray(), before, after, merge);
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    // Whole characters, as the store would make them.
    const ByteOffset offset = store.CharacterStart(from);
    const qsizetype count = std::max<qsizetype>(store.CharacterStart(to) - offset, 0);
    // The whole text replaced (select all, then a paste or a key): the store
    // takes the new text as a whole, and the old one goes into the step as a
    // write's does.
    const bool whole = offset == 0 && count > 0 && count == store.Size();
    if (!enabled_) {
        if (whole) {
            MemoChange change = WholeChange(store, text);
            store.Adopt(text);
            return change;
        }
        return store.Replace(offset, offset + count, text);
    }
    const QByteArrayView removed = store.Bytes().sliced(offset, count);
    // Typing merges into the step before it as the memo always merged it:
    // an insertion where the last step's insertion ended, a removal next to
    // the last removal (Backspace before it, Delete at it); never a line
    // break. The flags are only ever set with no step to redo.
    Step *last = !steps_.empty() && done_ == steps_.size() ? steps_.back().get() : nullptr;
    enum class Join
    {
        None,
        Insertion,
        RemovalBefore,
        RemovalAt,
    } join = Join::None;
    if (merge == Merge::Typing && last != nullptr && last->kind != Step::Kind::Removal) {
        if (open_ && count == 0 && !HoldsLineBreak(text) && offset == openEnd_) {
            join = Join::Insertion;
        } else if (openForRemoval_ && last->kind == Step::Kind::Edit && text.isEmpty() &&
                   !HoldsLineBreak(removed)) {
            if (offset + count == last->offset) {
                join = Join::RemovalBefore;
            } else if (offset == last->offset) {
                join = Join::RemovalAt;
            }
        }
    }
    const bool holdsBreak = HoldsLineBreak(removed);
    // The history changes first, in a way it can take back: the store's
    // edit is the last thing that can fail.
    MemoChange change;
    switch (join) {
    case Join::Insertion:
        if (last->kind == Step::Kind::Whole) {
            // The store holds that side of a whole step: only its size is
            // kept.
            change = store.Replace(offset, offset + count, text);
            last->newSize += text.size();
            break;
        }
        last->inserted.append(text);
        try {
            change = store.Replace(offset, offset + count, text);
        } catch (...) {
            last->inserted.chop(text.size());
            throw;
        }
        break;
    case Join::RemovalBefore:
        last->removed.prepend(removed);
        try {
            change = store.Replace(offset, offset + count, text);
        } catch (...) {
            last->removed.remove(0, count);
            throw;
        }
        last->offset = offset;
        break;
    case Join::RemovalAt:
        last->removed.append(removed);
        try {
            change = store.Replace(offset, offset + count, text);
        } catch (...) {
            last->removed.chop(count);
            throw;
        }
        break;
    case Join::None: {
        auto step = std::make_unique<Step>();
        step->offset = offset;
        if (whole) {
            step->kind = Step::Kind::Whole;
            step->oldSize = count;
            step->newSize = text.size();
        } else {
            step->removed = removed.toByteArray();
            step->inserted = text;
        }
        step->before = before;
        steps_.push_back(std::move(step));
        try {
            if (whole) {
                change = WholeChange(store, text);
                steps_.back()->other = store.Adopt(text);
            } else {
                change = store.Replace(offset, offset + count, text);
            }
        } catch (...) {
            steps_.pop_back();
            throw;
        }
        // A new step takes the place of every step that could be redone.
        DropRedoStepsBeforeLast();
        last = steps_.back().get();
        break;
    }
    }
    last->after = after;
    held_ += count + text.size();
    open_ = merge != Merge::Never && !text.isEmpty() && !text.endsWith('\n');
    openForRemoval_ = merge == Merge::Typing && text.isEmpty() && !holdsBreak;
    openEnd_ = offset + text.size();
    DropOldestSteps(store.Size());
    return change;
}

bool MemoUndo::Write(MemoStore &store, String text, MemoSelection before, MemoSelection after,
                     MemoChange *change)
{
    const QByteArrayView current = store.Bytes();
    if (QByteArrayView(text) == current) {
        return false;
    }
    MemoChange written;
    written.removedBytes = current.size();
    written.insertedBytes = text.size();
    written.removedLength = store.Length();
    if (!enabled_) {
        store.Adopt(std::move(text));
    } else {
        auto step = std::make_unique<Step>();
        step->oldSize = current.size();
        step->newSize = text.size();
        step->before = before;
        step->after = after;
        const bool removal =
            text.size() < current.size() && FindRemoval(current, text, step->bits, step->removed);
        if (removal) {
            step->kind = Step::Kind::Removal;
        } else {
            step->kind = Step::Kind::Whole;
            step->bits = {};
            step->removed = String();
        }
        steps_.push_back(std::move(step));
        String old;
        try {
            old = store.Adopt(std::move(text));
        } catch (...) {
            steps_.pop_back();
            throw;
        }
        DropRedoStepsBeforeLast();
        Step *added = steps_.back().get();
        if (!removal) {
            added->other = std::move(old);
        }
        held_ += added->Held();
        open_ = openForRemoval_ = false;
        const bool large = old.size() >= trimBytes;
        old = String();
        DropOldestSteps(store.Size());
        if (large) {
            malloc_trim(0);
        }
    }
    written.insertedLength = store.Length();
    if (change != nullptr) {
        *change = written;
    }
    return true;
}

void MemoUndo::DropOldestSteps(qsizetype textSize)
{
    // The limit grows with the text, so that a write always finds room for
    // a few steps of its size.
    const qsizetype limit = std::max(historyLimit, 4 * textSize);
    qsizetype freed = 0;
    while (held_ > limit && steps_.size() > 1 && done_ > 0) {
        held_ -= steps_.front()->Held();
        freed += steps_.front()->Kept();
        steps_.pop_front();
        --done_;
    }
    if (freed >= trimBytes) {
        malloc_trim(0);
    }
}

bool MemoUndo::Undo(MemoStore &store, MemoUndoOutcome *outcome)
{
    if (done_ == 0) {
        return false;
    }
    open_ = openForRemoval_ = false;
    if (!Apply(store, *steps_[done_ - 1], true, outcome)) {
        return false;
    }
    --done_;
    return true;
}

bool MemoUndo::Redo(MemoStore &store, MemoUndoOutcome *outcome)
{
    if (done_ >= steps_.size()) {
        return false;
    }
    open_ = openForRemoval_ = false;
    if (!Apply(store, *steps_[done_], false, outcome)) {
        return false;
    }
    ++done_;
    return true;
}

bool MemoUndo::Apply(MemoStore &store, Step &step, bool undoing, MemoUndoOutcome *outcome)
{
    MemoChange change;
    try {
        if (step.kind == Step::Kind::Edit) {
            // The text there now, and the text it goes back (or on) to.
            const String &now = undoing ? step.inserted : step.removed;
            const String &then = undoing ? step.removed : step.inserted;
            if (step.offset + now.size() > store.Size() ||
                store.CharacterStart(step.offset) != step.offset ||
                store.CharacterStart(step.offset + now.size()) != step.offset + now.size()) {
                Clear(); // changed behind the history's back: its steps no longer fit
                return false;
            }
            change = store.Replace(step.offset, step.offset + now.size(), then);
        } else {
            if (store.Size() != (undoing ? step.newSize : step.oldSize)) {
                Clear();
                return false;
            }
            change.removedBytes = store.Size();
            change.removedLength = store.Length();
            if (step.kind == Step::Kind::Whole) {
                // Shared, not moved, until the store has taken it.
                String back = store.Adopt(step.other);
                step.other = std::move(back);
            } else if (undoing) {
                String old = MemoStore::Buffer(step.oldSize);
                // An empty text may have no buffer at all; a NUL to read stands in.
                const char *kept = store.Size() > 0 ? store.Bytes().data() : "";
                PutBack(step.bits, step.oldSize, kept, step.removed.constData(), old.data());
                store.Adopt(std::move(old));
            } else {
                String fresh = MemoStore::Buffer(step.newSize);
                TakeOut(step.bits, step.oldSize, store.Bytes().data(), fresh.data());
                fresh.data()[step.newSize] = '\0';
                store.Adopt(std::move(fresh));
            }
            change.insertedBytes = store.Size();
            change.insertedLength = store.Length();
            if (qMax(change.removedBytes, change.insertedBytes) >= trimBytes) {
                malloc_trim(0);
            }
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (outcome != nullptr) {
        outcome->change = change;
        // As the memo has always left it: just after the text put back.
        const qsizetype caret = change.position + change.insertedLength;
        outcome->selection = {caret, caret};
        outcome->recorded = undoing ? step.before : step.after;
    }
    return true;
}
