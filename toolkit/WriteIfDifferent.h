// Captions and texts are written only when they differ: writing the same
// text again would cost a relayout and a repaint, reset a text box's caret,
// selection and history, and tell screen readers and signal handlers of a
// change that is none.
#pragma once

#include "text/String.h"

#include <QString>
#include <QStringDecoder>

// Sets control's text, through its Qt getter and setter, to text (UTF-8)
// unless the control already holds exactly those bytes. Returns whether it
// wrote.
// A byte order mark at the start is a character of the text like any other:
// QString::fromUtf8 would drop it, and the same text would then never
// compare equal and be written again on every call.
template <class Control>
bool WriteIfDifferent(Control *control, QString (Control::*get)() const,
                      void (Control::*set)(const QString &), const String &text)
{
    if (text == (control->*get)().toUtf8()) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    (control->*set)(decoder.decode(text));
    return true;
}
