// Hard because of the clean-ups at 100 MB and the keystroke after a paste (see
// MemoUndo.h): no step here copies a text or counts one but Edit's own
// insertion; whole texts move between the store and the steps.
#include "MemoUndo.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include <malloc.h>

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
        Edit,  // removed at offset, replaced by inserted
        Whole, // the whole text; other is the text on the other side
    };
    Kind kind = Kind::Edit;
    ByteOffset offset = 0;
    String removed;
    String inserted;
    MemoStore::Whole other;
    qsizetype oldSize = 0; // Whole
    qsizetype newSize = 0;
    MemoSelection before;
    MemoSelection after;
    // Undone and redone with the step before it: typing that joined a step
    // too large to take it in without a copy.
    bool joined = false;

    // As historyLimit counts: the text the step removed and inserted.
    qsizetype Held() const
    {
        return kind == Kind::Edit ? removed.size() + inserted.size() : oldSize + newSize;
    }
    qsizetype Kept() const { return removed.size() + inserted.size() + other.Kept(); }
};

namespace {

// Typing appends to a step's texts while they are at most this long; a
// larger step (a paste, a long cut) is joined by a step of its own instead,
// so that no keystroke copies what the step holds.
constexpr qsizetype appendLimit = 64 * 1024;

// Two changes, the second made on the text the first left, as one.
MemoChange Combine(const MemoChange &first, const MemoChange &second)
{
    MemoChange both;
    both.offset = std::min(first.offset, second.offset);
    const ByteOffset middleEnd =
        std::max(first.offset + first.insertedBytes, second.offset + second.removedBytes);
    both.removedBytes = middleEnd - first.insertedBytes + first.removedBytes - both.offset;
    both.insertedBytes = middleEnd - second.removedBytes + second.insertedBytes - both.offset;
    both.position = std::min(first.position, second.position);
    const Position middleLength =
        std::max(first.position + first.insertedLength, second.position + second.removedLength);
    both.removedLength = middleLength - first.insertedLength + first.removedLength - both.position;
    both.insertedLength =
        middleLength - second.removedLength + second.insertedLength - both.position;
    return both;
}

// The change of the whole text to text, its removed side told before it
// happens; its inserted length is the store's after it, counted as the store
// takes the text.
MemoChange WholeChange(const MemoStore &store, const String &text)
{
    MemoChange change;
    change.removedBytes = store.Size();
    change.removedLength = store.Length();
    change.insertedBytes = text.size();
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

qsizetype MemoUndo::UndoCount() const
{
    return std::count_if(steps_.begin(), steps_.begin() + std::ptrdiff_t(done_),
                         [](const auto &step) { return !step->joined; });
}

qsizetype MemoUndo::RedoCount() const
{
    const auto first = steps_.begin() + std::ptrdiff_t(done_);
    // A group half done, should one of its steps have failed, counts once.
    const bool inGroup = first != steps_.end() && (*first)->joined;
    return std::count_if(first, steps_.end(), [](const auto &step) { return !step->joined; }) +
           (inGroup ? 1 : 0);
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

void MemoUndo::LeaveCaretAfter(const MemoChange &change)
{
    // The caret from the change itself: the inserted text is counted once, by
    // the store.
    const Position caret = change.position + change.insertedLength;
    if (enabled_ && !steps_.empty()) {
        steps_.back()->after = {caret, caret};
    }
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                          MemoSelection before, Merge merge)
{
    String shared = text;
    const MemoChange change = Take(store, from, to, shared, before, MemoSelection(), merge);
    LeaveCaretAfter(change);
    return change;
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, String &&text,
                          MemoSelection before, Merge merge)
{
    const MemoChange change = Take(store, from, to, text, before, MemoSelection(), merge);
    LeaveCaretAfter(change);
    return change;
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, QByteArrayView text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    String copy = text.toByteArray();
    return Take(store, from, to, copy, before, after, merge);
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    String shared = text;
    return Take(store, from, to, shared, before, after, merge);
}

MemoChange MemoUndo::Edit(MemoStore &store, ByteOffset from, ByteOffset to, String &&text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    return Take(store, from, to, text, before, after, merge);
}

MemoChange MemoUndo::Take(MemoStore &store, ByteOffset from, ByteOffset to, String &text,
                          MemoSelection before, MemoSelection after, Merge merge)
{
    // Whole characters, as the store would make them.
    const ByteOffset offset = store.CharacterStart(from);
    const qsizetype count = std::max<qsizetype>(store.CharacterStart(to) - offset, 0);
    // The whole text replaced (select all, then a paste or a key), or text
    // put into an empty store: the store takes the new text as a whole, and
    // the old one goes into the step as a write's does, so that the step
    // holds no copy of what the store holds.
    const bool whole = offset == 0 && count == store.Size() && (count > 0 || !text.isEmpty());
    // What is needed of text once the store may have taken it.
    const qsizetype inserted = text.size();
    const bool endsInLineBreak = text.endsWith('\n');
    if (!enabled_) {
        if (whole) {
            MemoChange change = WholeChange(store, text);
            store.Adopt(std::move(text));
            change.insertedLength = store.Length();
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
    if (merge == Merge::Typing && last != nullptr) {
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
    // Appending to a large step's texts would copy them: the typing gets a
    // step of its own that goes back with it.
    const bool joinsLast = join != Join::None && last->kind == Step::Kind::Edit &&
                           last->removed.size() + last->inserted.size() > appendLimit;
    if (joinsLast) {
        join = Join::None;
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
        step->joined = joinsLast;
        steps_.push_back(std::move(step));
        try {
            if (whole) {
                change = WholeChange(store, text);
                steps_.back()->other = store.AdoptKeeping(std::move(text));
                change.insertedLength = store.Length();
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
    held_ += count + inserted;
    open_ = merge != Merge::Never && inserted > 0 && !endsInLineBreak;
    openForRemoval_ = merge == Merge::Typing && inserted == 0 && !holdsBreak;
    openEnd_ = offset + inserted;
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
        const bool large = current.size() >= trimBytes;
        store.Adopt(std::move(text));
        if (large) {
            malloc_trim(0);
        }
    } else {
        auto step = std::make_unique<Step>();
        step->kind = Step::Kind::Whole;
        step->oldSize = current.size();
        step->newSize = text.size();
        step->before = before;
        step->after = after;
        steps_.push_back(std::move(step));
        try {
            steps_.back()->other = store.AdoptKeeping(std::move(text));
        } catch (...) {
            steps_.pop_back();
            throw;
        }
        DropRedoStepsBeforeLast();
        held_ += steps_.back()->Held();
        open_ = openForRemoval_ = false;
        DropOldestSteps(store.Size());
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
    const auto dropFront = [&] {
        held_ -= steps_.front()->Held();
        freed += steps_.front()->Kept();
        steps_.pop_front();
        --done_;
    };
    while (held_ > limit && steps_.size() > 1 && done_ > 0) {
        dropFront();
        // Steps joined to the one that went would go back without it.
        while (steps_.front()->joined) {
            if (steps_.size() == 1 || done_ == 0) {
                steps_.front()->joined = false;
                break;
            }
            dropFront();
        }
    }
    if (freed >= trimBytes) {
        malloc_trim(0);
    }
}

bool MemoUndo::Undo(MemoStore &store, MemoUndoOutcome *outcome)
{
    return Walk(store, true, outcome);
}

bool MemoUndo::Redo(MemoStore &store, MemoUndoOutcome *outcome)
{
    return Walk(store, false, outcome);
}

bool MemoUndo::Walk(MemoStore &store, bool undoing, MemoUndoOutcome *outcome)
{
    open_ = openForRemoval_ = false;
    // A step and the steps joined to it, as one: should one of them find the
    // history gone, those before it stay done (or undone), and the history
    // still fits the store; should one lack memory, those before it are
    // taken back and the exception goes on.
    MemoChange change;
    MemoSelection recorded;
    bool any = false;
    bool whole = false;
    const std::size_t start = done_;
    try {
        WalkSteps(store, undoing, change, recorded, any, whole);
    } catch (const std::bad_alloc &) {
        // Each step the walk took goes back the other way; should that fail
        // too, the history still fits the store, one step at a time.
        while (done_ != start) {
            MemoChange ignored;
            Apply(store, *steps_[undoing ? done_ : done_ - 1], !undoing, ignored);
            done_ = undoing ? done_ + 1 : done_ - 1;
        }
        throw;
    }
    if (!any) {
        return false;
    }
    if (outcome != nullptr) {
        outcome->change = change;
        // As the memo has always left it: just after the text put back; but
        // a write done again leaves the caret where the write itself did (at
        // the start), which also spares walking to the far end of the one
        // long paragraph a clean-up can leave.
        const Position caret =
            !undoing && whole ? recorded.caret : change.position + change.insertedLength;
        outcome->selection = {caret, caret};
        outcome->recorded = recorded;
    }
    return true;
}

void MemoUndo::WalkSteps(MemoStore &store, bool undoing, MemoChange &change,
                         MemoSelection &recorded, bool &any, bool &whole)
{
    while (undoing ? done_ > 0 : done_ < steps_.size()) {
        Step &step = *steps_[undoing ? done_ - 1 : done_];
        MemoChange one;
        if (!Apply(store, step, undoing, one)) {
            break; // the history may be gone
        }
        change = any ? Combine(change, one) : one;
        any = true;
        recorded = undoing ? step.before : step.after;
        whole = step.kind == Step::Kind::Whole;
        const bool joined = step.joined;
        done_ = undoing ? done_ - 1 : done_ + 1;
        if (undoing ? !joined : done_ == steps_.size() || !steps_[done_]->joined) {
            break;
        }
    }
}

bool MemoUndo::Apply(MemoStore &store, Step &step, bool undoing, MemoChange &change)
{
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
        return true;
    }
    if (store.Size() != (undoing ? step.newSize : step.oldSize)) {
        Clear();
        return false;
    }
    change = MemoChange();
    change.removedBytes = store.Size();
    change.removedLength = store.Length();
    // The texts swap with their checkpoints: nothing to count, nothing to
    // allocate.
    step.other = store.Exchange(std::move(step.other));
    change.insertedBytes = store.Size();
    change.insertedLength = store.Length();
    return true;
}
