// The memo's undo history over its store.
//
// Hard because of the clean-ups at 100 MB (each within the library's own time
// plus three counting passes, its Ctrl+Z and Ctrl+Y within four, a session's
// peak within 4 B/B) and of the keystroke after a paste (no dearer than the
// next): a write keeps the old text itself with its checkpoints, moved, never
// copied, so that undo and redo swap two texts; text put into an empty store
// is such a step too, and holds nothing the store holds; typing never appends
// to a large step's texts but joins it with a step of its own.
#pragma once

#include "text/MemoStore.h"
#include "text/String.h"

#include <QByteArrayView>

#include <deque>
#include <memory>

// A caret and its anchor, in positions (MemoStore.h); anchor == caret when
// nothing is selected.
struct MemoSelection
{
    Position anchor = 0;
    Position caret = 0;
};

// What an undo or redo did: the change (for the view to invalidate and the
// accessibility hooks to report), the caret and anchor to restore, and the
// caret and anchor that were recorded on that side of the step.
struct MemoUndoOutcome
{
    MemoChange change;
    // As the memo has always left it: the caret just after the text put back,
    // nothing selected; a write done again (redo), where the write left it.
    MemoSelection selection;
    // Before the step (for undo) or after it (for redo), as recorded.
    MemoSelection recorded;
};

class MemoUndo
{
public:
    // How an edit may join the step before it (MemoUndo::Edit).
    enum class Merge
    {
        Never,  // a step of its own, and nothing joins it
        Block,  // a step of its own (a paste, a drop) that typing after it may join
        Typing, // a key typed, Backspace, Delete, typing over a selection, a cut
    };

    // What the history may hold, in bytes of text in library form (the text
    // each step removed and inserted, whatever it keeps of them), or four
    // times the text's size where that is more. A step that takes it past
    // this drops the oldest steps, one by one, until it fits; the newest step
    // always stays.
    static constexpr qsizetype historyLimit = 16 * 1024 * 1024;

    MemoUndo();
    ~MemoUndo();
    MemoUndo(const MemoUndo &) = delete;
    MemoUndo &operator=(const MemoUndo &) = delete;

    // Replaces the bytes [from, to) of the store with text (library form;
    // MemoStore::Replace) and records it as a step, or in the last step as
    // merge allows: an insertion where the last step's insertion ended, with
    // no line break (after a step whose insertion did not end in one); a
    // removal with no line break just before (Backspace) or at (Delete) the
    // last removal; typing that joins a step of more than 64 KB is a step of
    // its own that undo and redo take with it. Every step that could be
    // redone goes. The step shares text rather than copying it; an edit of
    // the whole text, or into an empty store, keeps the old one moved, not
    // copied. Throws std::bad_alloc, and changes nothing, when
    // memory cannot be had.
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                    MemoSelection before, MemoSelection after, Merge merge);
    // The same, taking text itself: such an edit of the whole text makes
    // text's own buffer the store's (MemoStore::Adopt), where a shared text
    // must be copied. On std::bad_alloc text is left as it was, so that it
    // can be tried again.
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, String &&text,
                    MemoSelection before, MemoSelection after, Merge merge);
    // The same two, the step leaving the caret just after the inserted text
    // and nothing selected, as typing and pasting do.
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, const String &text,
                    MemoSelection before, Merge merge);
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, String &&text,
                    MemoSelection before, Merge merge);
    // The same for bytes that are not a String (copied into the step).
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, QByteArrayView text,
                    MemoSelection before, MemoSelection after, Merge merge);
    template <qsizetype N>
    MemoChange Edit(MemoStore &store, ByteOffset from, ByteOffset to, const char (&text)[N],
                    MemoSelection before, MemoSelection after, Merge merge)
    {
        return Edit(store, from, to, QByteArrayView(text), before, after, merge);
    }
    // Makes text (library form) the store's whole text, as one step of its
    // own; false, and nothing recorded, when it equals the text already
    // there. The old text goes into the step with its checkpoints, moved, so
    // that undo and redo swap the two texts and count nothing. Throws
    // std::bad_alloc, and changes nothing, when memory cannot be had.
    bool Write(MemoStore &store, String text, MemoSelection before, MemoSelection after,
               MemoChange *change = nullptr);

    // Ends merging: the next edit is a step of its own. The view calls it
    // when the caret moves other than by the edit itself.
    void EndMerge();

    // Take back, or do again, one step on the store, which must hold the
    // text the history last left it with. False, and nothing changed, when
    // there is no such step; a store that no longer fits the step (changed
    // behind the history's back) clears the history. Throws std::bad_alloc,
    // and changes nothing, when memory cannot be had.
    bool Undo(MemoStore &store, MemoUndoOutcome *outcome = nullptr);
    bool Redo(MemoStore &store, MemoUndoOutcome *outcome = nullptr);

    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    // The steps Undo and Redo would take, steps joined to one counted with it.
    qsizetype UndoCount() const;
    qsizetype RedoCount() const;

    // Off: every step goes, and edits are no longer recorded.
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enable);
    void Clear();

    // The bytes of text the steps stand for, as historyLimit counts them.
    qsizetype Held() const { return held_; }
    // The bytes the steps really keep (a whole step's checkpoints included,
    // its store side not).
    qsizetype Kept() const;

private:
    struct Step;

    // Edit's work on text, which the store takes when it may (Edit above).
    MemoChange Take(MemoStore &store, ByteOffset from, ByteOffset to, String &text,
                    MemoSelection before, MemoSelection after, Merge merge);
    // Records the caret just after what change inserted as where the last
    // step leaves it.
    void LeaveCaretAfter(const MemoChange &change);

    // Drops the steps that could be redone, all but the last step, which
    // was just added after them.
    void DropRedoStepsBeforeLast();
    void DropOldestSteps(qsizetype textSize);
    // Undoes or redoes the next step and the steps joined to it.
    bool Walk(MemoStore &store, bool undoing, MemoUndoOutcome *outcome);
    // Walk's steps, any set once one is applied.
    void WalkSteps(MemoStore &store, bool undoing, MemoChange &change, MemoSelection &recorded,
                   bool &any, bool &whole);
    bool Apply(MemoStore &store, Step &step, bool undoing, MemoChange &change);

    std::deque<std::unique_ptr<Step>> steps_;
    std::size_t done_ = 0; // steps_[0, done_) can be undone, the oldest first
    qsizetype held_ = 0;
    bool enabled_ = true;
    // The last step may take in the next insertion (at openEnd_, a byte
    // offset), or the next removal.
    bool open_ = false;
    bool openForRemoval_ = false;
    ByteOffset openEnd_ = 0;
};
