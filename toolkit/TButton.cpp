/*
 * Routes the mouse, Space and a plain Enter through Qt's clicked signal, which the constructor
 * relays as OnClick.
 */
#include "TButton.h"

#include "toolkit/GroupNavigation.h"

#include <QKeyEvent>

TButton::TButton(QWidget *parent) : QPushButton(parent)
{
    // No button is the window's default: Enter presses only the focused one.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { emit OnClick(this); });
}

String TButton::Caption() const
{
    return text().toUtf8();
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    if (MoveFocusInGroup(this, event)) {
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so that bit is masked out; Ctrl+Enter or
    // Shift+Enter still falls through to QPushButton.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
