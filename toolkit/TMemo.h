// Multi-line text box.
#pragma once

#include "String.h"

#include <QPlainTextEdit>

#include <deque>

class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    // The whole text, UTF-8, each line break as CR LF. Kept current as the
    // document changes, so reading it costs no conversion.
    String Text() const;
    // Replaces the text, as one undo step, only when it differs from the
    // current one; otherwise nothing happens at all. Raises EOutOfMemory, and
    // changes nothing, when the memory the write needs cannot be had.
    void SetText(const String &text);

    // Positions: UTF-16 units of the text as shown, a line break (CR LF in
    // Text()) counting one, from 0 to Length(); never inside a surrogate pair.
    qsizetype Length() const;
    // The text shown between two positions, clamped to the text, each line
    // break as "\n". The caller owns the copy; its cost is its length.
    QString TextBetween(qsizetype from, qsizetype to) const;
    qsizetype CaretPosition() const;
    // Equals CaretPosition() when nothing is selected.
    qsizetype AnchorPosition() const;
    // Selects from anchor to caret, both clamped and moved off the middle of
    // a surrogate pair; the next typing starts an undo step of its own; the
    // caret is scrolled into view. The text does not change (no OnChange).
    void SetSelection(qsizetype anchor, qsizetype caret);
    // Rectangles and points in the memo's own coordinates (the widget
    // itself, frame included).
    QRect CaretRect() const;
    // The box of the character at position; for a line break, or the end of
    // the text, a blank's width from where the caret stands there.
    QRect CharacterRect(qsizetype position) const;
    // The caret position nearest to a point.
    qsizetype PositionAt(const QPoint &point) const;
    // The position of the first character on the top line in view.
    qsizetype TopPosition() const;

    // The memo keeps its own undo history (see historyLimit); these stand in
    // for the editor's own, which would reach the document's, kept off.
    bool isUndoRedoEnabled() const;
    void setUndoRedoEnabled(bool enable);

public slots:
    void undo();
    void redo();

signals:
    // Once after every change of the text, by the user or the program, before
    // the change returns; never for a change of format alone. sender is this
    // memo.
    void OnChange(QObject *sender);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Place
    {
        qsizetype position; // in the document, UTF-16 units
        qsizetype offset;   // in text_, bytes
    };

    void updateText(int position, int charsRemoved, int charsAdded);
    void reportChange();
    void fitWrapMode(int position, int charsRemoved, int charsAdded);
    void AnnounceChange(int position, int charsRemoved, int charsAdded);
    // The document position clamped to the text and moved back off the
    // middle of a surrogate pair.
    int ValidPosition(qsizetype position) const;
    void rebuildText();
    // One undo step: at position (document units), the text removed
    // replaced by the text added, both in library form.
    struct Step
    {
        qsizetype position;
        String removed;
        String added;
    };
    enum class Merge
    {
        Never,  // a step of its own, and nothing merges into it
        Block,  // a step of its own, which typing after it may join
        Typing, // consecutive insertions and removals merge, as typed
    };
    // removedUnits and addedUnits: the lengths of both texts in the document.
    void record(qsizetype position, String removed, String added, qsizetype removedUnits,
                qsizetype addedUnits, Merge merge);
    void recordDifference(const String &before, const String &after);
    // The bytes the dropped steps held.
    qsizetype dropOldestSteps();
    // False, and nothing changed, when the memory it needs cannot be had.
    bool replay(const Step &step, bool undoing);
    void reportAvailability();
    qsizetype documentLength() const;
    // The offset in text_ of a document position, walking from the nearest of
    // the start, near and the end; -1 inside a surrogate pair.
    qsizetype offsetOf(qsizetype position, Place near) const;

    // The document's text in library form, always current.
    String text_;
    // The document length that text_ stands for.
    qsizetype length_ = 0;
    // Where the last edit ended: typing stays near it, so finding the next
    // edit in text_ is a short walk from here.
    Place recent_{0, 0};
    // Each unit of the document is whole characters of text_ (it holds no CR,
    // LF or NUL), so edits can be applied to text_ in place.
    bool mappable_ = true;
    // The text changed since OnChange was last emitted.
    bool changed_ = false;
    // A write by SetText is under way; text_ already holds its text.
    bool writing_ = false;
    qsizetype writtenLength_ = 0;
    // The undo history: steps_[0, done_) can be undone, the oldest first,
    // the rest redone.
    std::deque<Step> steps_;
    std::size_t done_ = 0;
    // The bytes of text the steps hold, removed and added together.
    qsizetype held_ = 0;
    bool historyOn_ = true;
    // The last step may take in the next typed insertion, or removal.
    bool open_ = false;
    bool openForRemoval_ = false;
    // Where the last step's insertion ends in the document.
    qsizetype openEnd_ = 0;
    // A step is being undone or redone, or a paste or drop is under way.
    bool replaying_ = false;
    bool pasting_ = false;
    bool couldUndo_ = false;
    bool couldRedo_ = false;
    // The document length the accessibility events last told of.
    qsizetype announcedLength_ = 0;

public:
    // What the undo history may hold, in bytes of text in library form (the
    // text each step removed and added), or four times the text's size where
    // that is more. A step that takes it past this drops the oldest steps,
    // one by one, until it fits; the newest step always stays.
    static constexpr qsizetype historyLimit = 16 * 1024 * 1024;
};
