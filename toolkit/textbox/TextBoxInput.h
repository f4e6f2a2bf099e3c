// What both text boxes (TEdit, TMemo) make of keys, input methods and the
// caret's blinking, written once.
#pragma once

#include <QBasicTimer>
#include <QList>
#include <QString>
#include <QTextLayout>

class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QTimerEvent;
class QWidget;

namespace TextBoxInput {

// The text a key types; empty for one that types nothing (control
// characters, Ctrl with a letter).
QString TypedText(const QKeyEvent *event);

// Takes a key before the window's shortcuts do, when the event is the key's
// shortcut override and the key is one the box handles: the keys of the
// commands it runs (KeyCommands::KeepsFromWindow; multiLine: the memo's), and
// typing while editable. True when taken (the event accepted); a box's
// event() then returns true.
bool TakeShortcutOverride(QEvent *event, bool editable, bool multiLine);

// Where a drag that began with a double-click leaves the selection, as
// (anchor, caret): at the nearer edge of the word [start, end) under the
// pointer at, the word first selected, [first, last), kept whichever way the
// drag goes. In whatever unit the box counts.
std::pair<qsizetype, qsizetype> DragByWords(qsizetype at, qsizetype start, qsizetype end,
                                            qsizetype first, qsizetype last);

// An input method's text being composed, as an event gives it.
struct Preedit
{
    QString text;
    int cursor = 0;         // in text
    bool caretShown = true; // false when the input method marks its candidate itself
    // The input method's formats, positions in text.
    QList<QTextLayout::FormatRange> formats;
};
Preedit PreeditOf(const QInputMethodEvent *event);

// The caret's blinking while the box has the focus.
class CaretBlink
{
public:
    explicit CaretBlink(QWidget *box) : box_(box) {}
    // Shown again, and blinking from now, when the box has the focus.
    void Restart();
    void Stop();
    bool Shown() const { return shown_; }
    // Takes the blink timer's events; false for others.
    bool TimerEvent(QTimerEvent *event);

private:
    QWidget *box_;
    QBasicTimer timer_;
    bool shown_ = true;
};

} // namespace TextBoxInput
