// Hard because of the clean-ups at 100 MB (see MemoUndo.h): the compact
// record is found by comparing eight bytes at a time and taking the first
// difference from a bit scan, and rebuilt a run of kept or removed bytes at a
// time.
#include "MemoUndo.h"

#include "MemoBytes.h"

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

// Copies a run of at most 64 bytes, the runs between the marks of one word:
// a few fixed-size moves, overlapping rather than looping, since most runs
// of a clean-up are a word or a blank long.
inline void CopyRun(char *&out, const char *&in, int count)
{
    if (count >= 8) {
        for (int at = 0; at + 8 < count; at += 8) {
            std::memcpy(out + at, in + at, 8);
        }
        std::memcpy(out + count - 8, in + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + count - 4, in + count - 4, 4);
    } else if (count > 0) {
        out[0] = in[0];
        out[count / 2] = in[count / 2];
        out[count - 1] = in[count - 1];
    }
    out += count;
    in += count;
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
// removal whenever there is one.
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
// one from the new text, in turn.
void PutBack(const std::vector<std::uint64_t> &bits, qsizetype oldSize, const char *kept,
             const char *removed, char *out)
{
    for (std::size_t word = 0; word < bits.size(); ++word) {
        const int width = int(std::min<qsizetype>(64, oldSize - qsizetype(word) * 64));
        std::uint64_t marks = bits[word];
        int at = 0;
        while (marks != 0) {
            const int first = __builtin_ctzll(marks);
            CopyRun(out, kept, first - at);
            const std::uint64_t rest = ~(marks >> first);
            const int run = rest == 0 ? 64 - first : __builtin_ctzll(rest);
            CopyRun(out, removed, run);
            at = first + run;
            marks = at >= 64 ? 0 : marks & (~std::uint64_t{0} << at);
        }
        CopyRun(out, kept, width - at);
    }
}

// The new text from the old one: the bytes not marked.
void TakeOut(const std::vector<std::uint64_t> &bits, qsizetype oldSize, const char *old, char *out)
{
    for (std::size_t word = 0; word < bits.size(); ++word) {
        const int width = int(std::min<qsizetype>(64, oldSize - qsizetype(word) * 64));
        std::uint64_t marks = bits[word];
        int at = 0;
        while (marks != 0) {
            const int first = __builtin_ctzll(marks);
            CopyRun(out, old, first - at);
            const std::uint64_t rest = ~(marks >> first);
            const int run = rest == 0 ? 64 - first : __builtin_ctzll(rest);
            old += run;
            at = first + run;
            marks = at >= 64 ? 0 : marks & (~std::uint64_t{0} << at);
        }
        CopyRun(out, old, width - at);
    }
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

MemoChange MemoUndo::Edit(MemoStore &store, qsizetype offset, qsizetype count, QByteArrayView text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    if (!enabled_) {
        return store.Replace(offset, count, text);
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
    if (merge == Merge::Typing && last != nullptr && last->kind == Step::Kind::Edit) {
        if (open_ && count == 0 && !HoldsLineBreak(text) && offset == openEnd_) {
            join = Join::Insertion;
        } else if (openForRemoval_ && text.isEmpty() && !HoldsLineBreak(removed)) {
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
        last->inserted.append(text);
        try {
            change = store.Replace(offset, count, text);
        } catch (...) {
            last->inserted.chop(text.size());
            throw;
        }
        break;
    case Join::RemovalBefore:
        last->removed.prepend(removed);
        try {
            change = store.Replace(offset, count, text);
        } catch (...) {
            last->removed.remove(0, count);
            throw;
        }
        last->offset = offset;
        break;
    case Join::RemovalAt:
        last->removed.append(removed);
        try {
            change = store.Replace(offset, count, text);
        } catch (...) {
            last->removed.chop(count);
            throw;
        }
        break;
    case Join::None: {
        auto step = std::make_unique<Step>();
        step->offset = offset;
        step->removed = removed.toByteArray();
        step->inserted = text.toByteArray();
        step->before = before;
        steps_.push_back(std::move(step));
        try {
            change = store.Replace(offset, count, text);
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
            change = store.Replace(step.offset, now.size(), then);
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
                PutBack(step.bits, step.oldSize, store.Bytes().data(), step.removed.constData(),
                        old.data());
                store.Adopt(std::move(old));
            } else {
                String fresh = MemoStore::Buffer(step.newSize);
                TakeOut(step.bits, step.oldSize, store.Bytes().data(), fresh.data());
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
