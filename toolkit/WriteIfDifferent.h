// Captions and texts are written only when they differ: writing the same
// text again would cost a relayout and a repaint, reset a text box's caret,
// selection and history, and tell screen readers and signal handlers of a
// change that is none.
#pragma once

#include "text/String.h"

#include <QString>

// Sets control's text, through its Qt getter and setter, to text (UTF-8)
// unless the control already holds exactly those bytes. Returns whether it
// wrote.
template <class Control>
bool WriteIfDifferent(Control *control, QString (Control::*get)() const,
                      void (Control::*set)(const QString &), const String &text)
{
    if (text == (control->*get)().toUtf8()) {
        return false;
    }
    (control->*set)(QString::fromUtf8(text));
    return true;
}
