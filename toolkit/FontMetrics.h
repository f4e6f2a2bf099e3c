// The window font and the text measures that layout rules are written in.
#pragma once

#include <QFont>
#include <QString>

// Qt lays windows out in device-independent pixels and draws each as this
// many pixels of the screen (1 unless the screen is scaled: QT_SCALE_FACTOR,
// or a resolution above 96 pixels per inch that the desktop announces).
qreal ScreenPixelRatio();

// A length in pixels of the screen as device-independent pixels, rounded to
// the nearest.
int FromScreenPixels(int pixels);

// "MS Sans Serif" where the system has exactly that family, otherwise PT Sans;
// 11 pixels high at 96 pixels per inch, scaled to the screen's resolution and
// rounded to whole pixels of the screen.
QFont WindowFont();

// The height of the text "0", in device-independent pixels.
int TextHeight(const QFont &font);

// The same in pixels of the screen, as the font is drawn there: the unit
// that the design's places and sizes are scaled by.
int ScreenTextHeight(const QFont &font);

// The width of one line of text.
int TextWidth(const QFont &font, const QString &text);
