// The window font and the text measures that layout rules are written in.
#pragma once

#include <QFont>
#include <QString>

// "MS Sans Serif" where the system has exactly that family, otherwise PT Sans;
// 11 pixels high at 96 pixels per inch, scaled to the screen's resolution.
QFont WindowFont();

// The height of the text "0": the unit that the design's places and sizes are
// scaled by.
int TextHeight(const QFont &font);

// The width of one line of text.
int TextWidth(const QFont &font, const QString &text);
