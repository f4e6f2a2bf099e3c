// Single-line text box.
//
// Our own editor rather than Qt's line edit: that one shapes its whole text
// on every change and every repaint, so a long text freezes it. This one keeps
// its view as the index of the first character shown and shapes only the
// characters around the view, so a keystroke costs what is visible plus a
// move of the text in memory.
#pragma once

#include "text/String.h"
#include "text/Units.h"
#include "toolkit/textbox/EditMenu.h"
#include "toolkit/textbox/TextBoxInput.h"

#include <QBasicTimer>
#include <QInputMethodEvent>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QStyleOptionFrame;

class TEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ TextUtf16 WRITE ResetText NOTIFY textChanged USER true)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)

public:
    explicit TEdit(QWidget *parent = nullptr);
    ~TEdit() override;

    // The whole text.
    String Text() const;
    // Replaces the text only when it differs: otherwise caret, selection and
    // signals stay untouched. Raises EOutOfMemory, and changes nothing, when
    // the memory the write needs cannot be had.
    void SetText(const String &text);

    // The height that the font gives a single-line box.
    void AdjustHeight();

    // The same text as UTF-16, as Qt's text classes take it.
    QString TextUtf16() const { return text_; }
    // Replaces the whole text whether or not it differs, as a line edit's
    // setText does: the caret goes to the end and a new history starts.
    void ResetText(const QString &text);

    // As a line edit names them: positions count UTF-16 units, a selection
    // runs from its anchor to the caret.
    QString selectedText() const;
    bool hasSelectedText() const { return anchor_ != cursor_; }
    // Selects length units from start; a negative length selects backwards,
    // leaving the caret at start + length.
    void setSelection(int start, int length);
    int selectionStart() const;
    int selectionLength() const;
    void deselect();
    void selectAll();
    int cursorPosition() const { return static_cast<int>(cursor_); }
    void setCursorPosition(int position);
    // Replaces the selection, or puts text in at the caret, as a paste does.
    void insert(const QString &text);
    void home(bool mark);
    void end(bool mark);
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    void undo();
    void redo();
    bool isUndoAvailable() const { return !undo_.empty(); }
    bool isRedoAvailable() const { return !redo_.empty(); }
    void cut();
    void copy() const;
    void paste();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The caret's rectangle in the widget, for input methods and screen readers.
    QRect CursorRect() const;
    // The character index under a point of the widget.
    int PositionAt(const QPoint &point) const;
    // The box of the character at position in the widget; at the end of the
    // text a blank's width after it. Out of the part laid out around the
    // view, a box just outside the widget on the side the character lies.
    QRect CharacterRect(Position position) const;

signals:
    void textChanged(const QString &text);
    void cursorPositionChanged(int oldPosition, int newPosition);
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

private:
    // One change of the text, enough to take it back and to do it again.
    struct Step
    {
        enum Kind
        {
            Typing,
            Erasing,
            Other
        };
        Kind kind;
        qsizetype position;
        QString removed;
        QString inserted;
        qsizetype cursorBefore, anchorBefore, cursorAfter, anchorAfter;
    };
    // The characters around the view, shaped, and where they are drawn.
    struct View
    {
        qsizetype from = 0; // the first character laid out
        qsizetype to = 0;   // one past the last
        std::unique_ptr<QTextLayout> layout;
        qreal offset = 0; // x of the layout's origin in the widget
    };

    void InitStyleOption(QStyleOptionFrame *option) const;
    QRect LineRect() const;
    Qt::LayoutDirection TextDirection() const;
    bool AlignedRight() const;

    // Replaces the positions [from, to) by inserted (NULs dropped), records
    // the change for undo unless kind says not to, and tells about it.
    void Replace(Position from, Position to, const QString &inserted, Step::Kind kind,
                 bool record = true);
    void MoveCursor(Position position, bool mark);
    void SetAnchorAndCursor(Position anchor, Position cursor);
    // After any change: the view follows the caret, signals and events go out.
    void Commit(Position oldAnchor, Position oldCursor, bool textChanged);
    // Takes back the last step (forward: does again the last one taken back).
    void ApplyStep(bool forward);
    void RemoveSelection(Step::Kind kind);
    // The selection as the platform's PRIMARY selection, where it has one:
    // what a selection by mouse or by key leaves there, as X11 programs do.
    void OfferSelection() const;
    void CloseStep() { merge_ = false; }
    void UpdateDirection(qsizetype position, qsizetype removed, qsizetype inserted);

    // The nearest grapheme boundary at or before position, looking a short
    // way only (then a code point boundary).
    Position Boundary(Position position) const;
    // The word under a position, without the blanks after it when the
    // position is on the word; and the selection a drag after a double-click
    // makes.
    void WordAt(Position at, Position *start, Position *end) const;
    void ExtendByWords(Position at);
    // The next or previous cursor stop (a character or a word) from position.
    // It moves unless at that end of the text: where the layout offers no
    // stop, the next grapheme, else the next code point; never into a pair.
    Position Stop(Position position, bool forward, QTextLayout::CursorMode mode) const;
    Position LayoutStop(Position position, bool forward, QTextLayout::CursorMode mode) const;
    Position CharacterStop(Position position, bool forward) const;
    // A layout of the text's units [from, to), with the preedit if it falls
    // inside.
    std::unique_ptr<QTextLayout> Layout(qsizetype from, qsizetype to) const;
    // The first index from which the text up to end fits the view's width.
    qsizetype StartShowing(qsizetype end) const;
    const View &CurrentView() const;
    void Invalidate();
    void EnsureCursorVisible();
    void ResetBlink();
    void UpdateMicroFocus();
    // What the keys and the context menu run.
    EditMenu::Actions Actions();
    QMenu *CreateContextMenu();

    QString text_;
    Position cursor_ = 0;
    Position anchor_ = 0;
    Position scroll_ = 0; // the first character shown
    bool readOnly_ = false;
    TextBoxInput::Preedit preedit_;

    // Index of the first strongly directed character, or -1 for none.
    qsizetype strong_ = -1;

    std::vector<Step> undo_;
    std::vector<Step> redo_;
    bool merge_ = false;

    mutable View view_;
    mutable bool viewValid_ = false;

    TextBoxInput::CaretBlink blink_{this};
    bool selecting_ = false;
    QBasicTimer tripleClick_;
    QPoint tripleClickPoint_;
    // The word a double-click selected, while its press is held: a drag
    // from it goes by words. -1 otherwise.
    Position wordStart_ = -1;
    Position wordEnd_ = -1;
    // While a key is handled: a selection it makes is offered as PRIMARY.
    bool byKey_ = false;
    // Where a drag over the box would drop, or -1.
    Position dropCaret_ = -1;
};
