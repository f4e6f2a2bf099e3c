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
#include "toolkit/memo/MemoView.h"
#include "toolkit/textbox/EditMenu.h"
#include "toolkit/textbox/TextBoxInput.h"

#include <QBasicTimer>
#include <QWidget>

class QMenu;
class QMimeData;

class TMemo : public QWidget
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

    // Positions count UTF-16 units of the text as shown, a line break one;
    // 0 ... Length().
    qsizetype Length() const;
    // The text between two positions, a line break as "\n"; both clamped.
    QString TextBetween(qsizetype from, qsizetype to) const;
    qsizetype CaretPosition() const;
    // The same as CaretPosition() when nothing is selected.
    qsizetype AnchorPosition() const;
    // Selects from anchor to caret (clamped, off a surrogate pair's middle),
    // ends merging of typing, and scrolls the caret into view. No OnChange.
    void SetSelection(qsizetype anchor, qsizetype caret);
    // Rectangles in the memo's own coordinates (frame included). Out of view,
    // just above or below the box; the box of a line break or of the text's
    // end is a blank's width from where the caret stands there.
    QRect CaretRect() const;
    QRect CharacterRect(qsizetype position) const;
    // The caret position nearest to a point of the memo.
    qsizetype PositionAt(const QPoint &point) const;
    // The position of the first character shown at the top.
    qsizetype TopPosition() const;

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
    // Undo, Redo), which edits store_ and records the step; then TextChanged
    // tells view_, which drops the laid-out blocks the change touched, moves
    // caret_, anchor_ and top_ (byte offsets into store_, always at character
    // boundaries), and emits OnChange. view_ lays out only the blocks that
    // paint, caret moves or hit tests ask for, starting from top_; positions
    // (UTF-16 units, a line break one) exist only at the public face, mapped
    // through store_'s checkpoints. The pre-edit of an input method lives in
    // view_'s layout of the caret's block, never in store_.
    using BlockPtr = MemoView::BlockPtr;
    // A line of the view: a block and a line of its layout.
    struct Line
    {
        BlockPtr block;
        int line = 0;
    };

    // The rectangle the text is laid out in; lines below it are cut off.
    QRect TextRect() const;
    int FrameWidth() const;
    void UpdateWidth();

    // Edits: replaces the bytes [from, to) with text (library form) as one
    // change, the caret after it; merge says how the undo history takes it.
    void Replace(qsizetype from, qsizetype to, const String &text, MemoUndo::Merge merge);
    void ReplaceSelection(const String &text, MemoUndo::Merge merge);
    // After the store changed: the view, the caret, the scroll place, the
    // signals and the accessibility events.
    void TextChanged(const MemoChange &change, qsizetype caret, qsizetype anchor);
    void ReportAvailability();
    String SelectedBytes() const;
    QMimeData *MimeDataFromSelection() const;
    // Puts the text of source in place of the selection, or at a byte offset
    // (a click's or a drop's) when one is given.
    void InsertFromMimeData(const QMimeData *source, qsizetype at = -1);

    // The caret and the anchor, as offsets at character boundaries.
    void MoveCaret(qsizetype offset, bool keepAnchor);
    void SetCaretAndAnchor(qsizetype caret, qsizetype anchor);
    void AfterCaretMove(qsizetype oldCaret, qsizetype oldAnchor);

    // Caret stops from an offset: characters (graphemes) or words, crossing
    // block bounds; and the code point before one.
    qsizetype Stop(qsizetype offset, bool forward, QTextLayout::CursorMode mode) const;
    qsizetype PreviousCodePoint(qsizetype offset) const;
    // The offset lines away (up when negative) at the remembered x, or as
    // far as the text goes.
    qsizetype Vertical(qsizetype offset, int lines) const;
    qsizetype LineEdge(qsizetype offset, bool end) const;
    // The line that shows an offset, and its neighbours.
    Line LineAt(qsizetype offset) const;
    bool NextLine(Line &line) const;
    bool PreviousLine(Line &line) const;
    qsizetype LineStart(const Line &line) const;
    qreal LineHeight(const Line &line) const;
    // The offset a layout index of a line stands for, never past the end of
    // a line that wraps (that is the next line's start).
    qsizetype OffsetInLine(const Line &line, int index) const;

    // The scroll place: top_ is the start of the line shown first.
    void EnsureCaretVisible();
    // The y of a line's top in the memo; false (and a y just out of view)
    // when it is too far from the view to walk to.
    bool LineTop(const Line &line, qreal *y) const;
    void FixTop();
    // Moves the top lines down (up when negative), never past either end.
    void ScrollLines(int lines);
    // The lines in view from the top, with their y in the memo; f returns
    // false to stop.
    template <class F> void ForEachVisibleLine(F f) const;
    qsizetype OffsetAtPoint(const QPoint &point) const;

    void ResetBlink();
    void UpdateMicroFocus();
    // What the keys and the context menu run.
    EditMenu::Actions Actions();
    QMenu *CreateContextMenu();

    MemoStore store_;
    MemoUndo undo_;
    MemoView view_{store_};

    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qsizetype top_ = 0;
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
    // A press inside the selection may start dragging it.
    bool dragPending_ = false;
    QPoint dragStart_;
    // Where a drag over the memo would drop, or -1.
    qsizetype dropCaret_ = -1;
};
