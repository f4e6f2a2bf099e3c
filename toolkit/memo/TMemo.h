// Multi-line text box: our own view over the text as the program reads it.
//
// Hard because of the keystroke at 100 MB (16 ms in all): the window's
// handler reads the whole text twice on every change (two countSymbols
// passes, 10-17 ms), which leaves the memo 1-2 ms of its own, and because the
// text must be drawn whatever a paragraph's length. See docs/memo-engine.md.
#pragma once

#include "text/MemoStore.h"
#include "text/MemoUndo.h"
#include "text/String.h"
#include "text/Units.h"
#include "toolkit/memo/MemoView.h"
#include "toolkit/memo/TMemoAccessible.h"
#include "toolkit/textbox/EditMenu.h"
#include "toolkit/textbox/TextBoxInput.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QWidget>

class QMenu;
class QMimeData;

class TMemo : public QWidget, public MemoAccessibility::Text
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);
    ~TMemo() override;

    // The whole text, UTF-8, each line break as CR LF; shared, so reading it
    // costs nothing.
    String Text() const;
    // Replaces the text, as one undo step, only when it differs from the
    // current one; otherwise nothing happens at all (caret, selection, scroll
    // place and undo steps stay). The caret goes to the start. OnChange comes
    // once, before it returns. Raises EOutOfMemory, and changes nothing, when
    // the memory the write needs cannot be had.
    void SetText(const String &text);
    // The same for bytes the caller knows to be library form (valid UTF-8,
    // each line break CR LF, no NUL), as the library's result is when it
    // removes blanks or line breaks from the memo's own text: copied once
    // into the memo's own buffer and not checked again (but in a debug
    // build).
    void SetLibraryText(QByteArrayView text);

    // Positions count UTF-16 units of the text as shown, a line break one;
    // 0 ... Length().
    Position Length() const override;
    // The text between two positions, a line break as "\n"; both clamped.
    QString TextBetween(Position from, Position to) const override;
    Position CaretPosition() const override;
    // The same as CaretPosition() when nothing is selected.
    Position AnchorPosition() const override;
    // Selects from anchor to caret (clamped, off a surrogate pair's middle),
    // ends merging of typing, and scrolls the caret into view. No OnChange.
    void SetSelection(Position anchor, Position caret) override;
    // Rectangles in the memo's own coordinates (frame included). Out of view,
    // just above or below the box; the box of a line break or of the text's
    // end is a blank's width from where the caret stands there.
    QRect CaretRect() const;
    QRect CharacterRect(Position position) const override;
    // The caret position nearest to a point of the memo.
    Position PositionAt(const QPoint &point) const override;
    // The line on the screen (a wrapped one, not the paragraph) that shows
    // position, as [start, end), its line break included.
    std::pair<Position, Position> ShownLine(Position position) const override;
    // The position of the first character shown at the top.
    Position TopPosition() const;
    // The width its lines wrap at.
    qreal WrapWidth() const;

    // The memo's own undo history (MemoUndo.h): at most historyLimit bytes
    // of text, or four times the text's size where that is more.
    bool isUndoAvailable() const { return undo_.CanUndo(); }
    bool isRedoAvailable() const { return undo_.CanRedo(); }
    bool isUndoRedoEnabled() const { return undo_.IsEnabled(); }
    void setUndoRedoEnabled(bool enable);
    static constexpr qsizetype historyLimit = MemoUndo::historyLimit;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    // As Qt's editors name them; the clipboard gets and gives the raw text
    // (no-break spaces kept, line breaks as "\n") as UTF-8 bytes.
    void selectAll();
    void copy();
    void cut();
    void paste();
    void undo();
    void redo();

signals:
    // Once after every change of the text, by the user or the program, before
    // the change returns; sender is this memo. Never for a caret move.
    void OnChange(QObject *sender);
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    void cursorPositionChanged();
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // store_ always holds the whole text in library form (valid UTF-8, each
    // line break CR LF, no NUL), and it is the only copy: Text() hands it out
    // shared, so the handler's two reads of the whole text per keystroke cost
    // no conversion and no copy. It exists because a keystroke at 100 MB may
    // cost the memo 1-2 ms beside those reads; a document in another form
    // would need converting or mirroring on every change.
    //
    // How the fields cooperate: every change goes through undo_ (Edit, Write,
    // Undo, Redo), which edits store_ and records the step; then AfterEdit
    // tells view_, which drops the laid-out blocks the change touched, moves
    // caret_, anchor_ and top_ (byte offsets into store_, always at character
    // boundaries), and emits OnChange. view_ lays out only the blocks that
    // paint, caret moves or hit tests ask for, starting from top_; positions
    // (UTF-16 units, a line break one) exist only at the public face, mapped
    // through store_'s checkpoints. The pre-edit of an input method lives in
    // view_'s layout of the caret's block, never in store_.
    using BlockPtr = MemoView::BlockPtr;

    // The rectangle the text is laid out in; lines below it are cut off.
    QRect TextRect() const;
    int FrameWidth() const;
    void UpdateWidth();

    // Edits: replaces the bytes [from, to) with text (library form) as one
    // change, the caret after it; merge says how the undo history takes it.
    // Taken by value and passed on moved, so that a pasted text held nowhere
    // else becomes the store's own buffer without a copy.
    void Replace(ByteOffset from, ByteOffset to, String text, MemoUndo::Merge merge);
    void ReplaceSelection(String text, MemoUndo::Merge merge);
    // Makes written (library form) the whole text, as SetText does.
    void Write(String written);
    // After the store changed, the anchor and the caret where the edit left
    // them: FollowEdit (the view, the caret, the scroll place), then
    // AnnounceEdit (accessibility, OnChange, the caret's and the selection's
    // signals, undo availability, the repaint), in that order.
    void AfterEdit(const MemoChange &change, ByteOffset anchor, ByteOffset caret);
    void FollowEdit(const MemoChange &change, ByteOffset anchor, ByteOffset caret);
    void AnnounceEdit(const MemoChange &change, ByteOffset oldAnchor, ByteOffset oldCaret);
    void ReportAvailability();
    String SelectedBytes() const;
    QMimeData *MimeDataFromSelection() const;
    // The selection as the platform's PRIMARY selection, where it has one:
    // what a selection by mouse or by key leaves there, as X11 programs do.
    void OfferSelection();
    // Puts the text of source in place of the selection, or at a byte offset
    // (a click's or a drop's) when one is given.
    void InsertFromMimeData(const QMimeData *source, ByteOffset at = -1);
    // The same from the clipboard or the primary selection: the bytes from
    // their owner where Qt would give them only as a QString.
    void InsertFromClipboard(QClipboard::Mode mode, ByteOffset at = -1);
    void InsertText(String text, ByteOffset at);

    // The caret and the anchor, as offsets at character boundaries.
    void MoveCaret(ByteOffset offset, bool keepAnchor);
    void SetAnchorAndCaret(ByteOffset anchor, ByteOffset caret);
    void AfterCaretMove(ByteOffset oldAnchor, ByteOffset oldCaret);

    // The scroll place: top_ is the start of the line shown first.
    void EnsureCaretVisible();
    // The y of a line's top in the memo; false (and a y just out of view)
    // when it is too far from the view to walk to.
    bool LineTop(const MemoView::Line &line, qreal *y) const;
    void FixTop();
    // Moves the top lines down (up when negative), never past either end.
    void ScrollLines(int lines);
    // The lines in view from the top, with their y in the memo; f returns
    // false to stop.
    template <class F> void ForEachVisibleLine(F f) const;
    ByteOffset OffsetAtPoint(const QPoint &point) const;
    // The word under an offset, without the blanks after it when the offset
    // is on the word; and the selection a drag after a double-click makes.
    void WordAt(ByteOffset at, ByteOffset *start, ByteOffset *end) const;
    void ExtendByWords(ByteOffset at);

    void ResetBlink();
    void UpdateMicroFocus();
    // What the keys and the context menu run.
    EditMenu::Actions Actions();
    QMenu *CreateContextMenu();

    MemoStore store_;
    MemoUndo undo_;
    MemoView view_{store_};

    ByteOffset caret_ = 0;
    ByteOffset anchor_ = 0;
    ByteOffset top_ = 0;
    // The x that Up and Down keep to, or negative for the caret's own.
    qreal stickyX_ = -1;
    // Wheel turns not yet a whole line.
    int wheelDelta_ = 0;

    TextBoxInput::Preedit preedit_;

    bool couldUndo_ = false;
    bool couldRedo_ = false;

    TextBoxInput::CaretBlink blink_{this};
    bool selecting_ = false;
    QBasicTimer tripleClick_;
    // While a selection is dragged beyond the top or the bottom, the caret
    // goes on a line at a time: up (-1) or down (1).
    QBasicTimer autoScroll_;
    int autoScrollLines_ = 0;
    QPoint tripleClickPoint_;
    // The word a double-click selected, while its press is held: a drag
    // from it goes by words. -1 otherwise.
    ByteOffset wordStart_ = -1;
    ByteOffset wordEnd_ = -1;
    // While a key is handled: a selection it makes is offered as PRIMARY.
    bool byKey_ = false;
    // A press inside the selection may start dragging it.
    bool dragPending_ = false;
    QPoint dragStart_;
    // Where a drag over the memo would drop, or -1.
    ByteOffset dropCaret_ = -1;
};
