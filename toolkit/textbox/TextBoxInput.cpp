#include "TextBoxInput.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCharFormat>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

namespace TextBoxInput {

Command CommandOf(const QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    if (event->matches(QKeySequence::Undo)) {
        return Command::Undo;
    }
    if (event->matches(QKeySequence::Redo) || (control && !shift && key == Qt::Key_Y) ||
        (control && shift && key == Qt::Key_Z)) {
        return Command::Redo;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        return Command::SelectAll;
    }
    if (event->matches(QKeySequence::Copy) || (control && !shift && key == Qt::Key_Insert)) {
        return Command::Copy;
    }
    if (event->matches(QKeySequence::Cut) || (shift && !control && key == Qt::Key_Delete)) {
        return Command::Cut;
    }
    if (event->matches(QKeySequence::Paste) || (shift && !control && key == Qt::Key_Insert)) {
        return Command::Paste;
    }
    return Command::None;
}

QString TypedText(const QKeyEvent *event)
{
    const QString typed = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        return QString();
    }
    const bool control = std::any_of(typed.begin(), typed.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    return control ? QString() : typed;
}

namespace {

bool TakesKey(const QKeyEvent *event, bool editable, std::initializer_list<int> moreKeys)
{
    if (CommandOf(event) != Command::None) {
        return true;
    }
    const int key = event->key();
    for (const int own : {int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Home),
                          int(Qt::Key_End), int(Qt::Key_Backspace), int(Qt::Key_Delete)}) {
        if (key == own) {
            return true;
        }
    }
    if (std::find(moreKeys.begin(), moreKeys.end(), key) != moreKeys.end()) {
        return true;
    }
    return editable && !event->text().isEmpty() && event->text().at(0).isPrint() &&
           !(event->modifiers() & Qt::ControlModifier);
}

} // namespace

bool TakeShortcutOverride(QEvent *event, bool editable, std::initializer_list<int> moreKeys)
{
    // Keys that edit or move the caret are the box's, not the window's
    // shortcuts.
    if (event->type() != QEvent::ShortcutOverride ||
        !TakesKey(static_cast<QKeyEvent *>(event), editable, moreKeys)) {
        return false;
    }
    event->accept();
    return true;
}

Preedit PreeditOf(const QInputMethodEvent *event)
{
    Preedit preedit;
    preedit.text = event->preeditString();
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
    if (preedit.text.isEmpty()) {
        preedit.cursor = 0;
        preedit.caretShown = true;
    }
    return preedit;
}

void CaretBlink::Restart()
{
    shown_ = true;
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

} // namespace TextBoxInput
