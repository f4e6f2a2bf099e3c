/*
 * Turns raw Qt events into what a text box acts on: the text a key types, whether a key is
 * withheld from window shortcuts, the composed text of an input method, and the caret's blink
 * phase. The free functions keep no state and leave applying the result to the caller. CaretBlink
 * holds the phase, so its box must pass timer events on to it.
 */
#include "TextBoxInput.h"

#include "toolkit/textbox/KeyCommands.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

namespace TextBoxInput {

QString TypedText(const QKeyEvent *event)
{
    const QString typed = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl together with Alt passes, since Windows reports AltGr that way and AltGr types
    // characters.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        return QString();
    }
    // Backspace, Return or Escape carry control characters as their text; a single one discards
    // the whole string.
    const bool control = std::any_of(typed.begin(), typed.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    return control ? QString() : typed;
}

namespace {

bool TakesKey(const QKeyEvent *event, bool editable, bool multiLine)
{
    if (KeyCommands::KeepsFromWindow(event, multiLine)) {
        return true;
    }
    return editable && !event->text().isEmpty() && event->text().at(0).isPrint() &&
           !(event->modifiers() & Qt::ControlModifier);
}

} // namespace

bool TakeShortcutOverride(QEvent *event, bool editable, bool multiLine)
{
    // Keys that edit or move the caret are the box's, not the window's
    // shortcuts.
    if (event->type() != QEvent::ShortcutOverride ||
        !TakesKey(static_cast<QKeyEvent *>(event), editable, multiLine)) {
        return false;
    }
    event->accept();
    return true;
}

Preedit PreeditOf(const QInputMethodEvent *event)
{
    Preedit preedit;
    preedit.text = event->preeditString();
    // Without a Cursor attribute the caret stands after the composed text.
    preedit.cursor = int(preedit.text.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            preedit.cursor = attribute.start;
            preedit.caretShown = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format =
                qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid()) {
                preedit.formats.append({attribute.start, attribute.length, format});
            }
        }
    }
    // An event that ends composition must not leave the caret hidden or at a stale offset.
    if (preedit.text.isEmpty()) {
        preedit.cursor = 0;
        preedit.caretShown = true;
    }
    return preedit;
}

void CaretBlink::Restart()
{
    shown_ = true;
    // The flash time covers a full on and off cycle, so 1000 ms toggles every 500; at zero the
    // caret stays shown, unblinking.
    const int period = QApplication::cursorFlashTime() / 2;
    if (box_->hasFocus() && period > 0) {
        timer_.start(period, box_);
    } else {
        timer_.stop();
    }
}

void CaretBlink::Stop()
{
    timer_.stop();
}

bool CaretBlink::TimerEvent(QTimerEvent *event)
{
    if (event->timerId() != timer_.timerId()) {
        return false;
    }
    shown_ = !shown_;
    box_->update();
    return true;
}

std::pair<qsizetype, qsizetype> DragByWords(qsizetype at, qsizetype start, qsizetype end,
                                            qsizetype first, qsizetype last)
{
    // With first word [4, 9) and the pointer at 14 in [12, 18), 2 < 4 picks edge 12, giving (4,
    // 12). A tie picks the end.
    const qsizetype edge = at - start < end - at ? start : end;
    if (at < first) {
        return {last, std::min(edge, first)};
    }
    if (at > last) {
        return {first, std::max(edge, last)};
    }
    return {first, last};
}

} // namespace TextBoxInput
