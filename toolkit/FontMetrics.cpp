/*
 * Picks the window font and measures text, linking device-independent pixels to pixels of the
 * screen through a ratio read afresh from the primary screen on each call; without a screen the
 * ratio counts as 1 and the resolution as 96.
 */
#include "FontMetrics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

qreal LogicalDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96;
}

} // namespace

qreal ScreenPixelRatio()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->devicePixelRatio() : 1;
}

int FromScreenPixels(int pixels)
{
    return static_cast<int>(std::lround(pixels / ScreenPixelRatio()));
}

QFont WindowFont()
{
    const QString preferred = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::families().contains(preferred) ? preferred
                                                             : QStringLiteral("PT Sans"));
    const qreal dpi = LogicalDpi();
    const qreal ratio = ScreenPixelRatio();
    // At 96 dpi and a ratio of 1.25, 13.75 rounds to 14 pixels of the screen; the point size set
    // below is then 14 / 1.25 * 72 / 96 = 8.4.
    const auto pixels = static_cast<int>(std::lround(11 * dpi * ratio / 96));
    if (ratio == 1) {
        font.setPixelSize(pixels);
    } else {
        // Whole pixels of the screen are a fraction of a device-independent
        // pixel, which only a point size can give.
        font.setPointSizeF(pixels / ratio * 72 / dpi);
    }
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

int TextHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

int ScreenTextHeight(const QFont &font)
{
    const qreal ratio = ScreenPixelRatio();
    if (ratio == 1) {
        return TextHeight(font);
    }
    // A font sized in points reports a pixelSize() of -1, so its size is worked back from the
    // points: 8.4 at 96 dpi gives 11.2, and times 1.25 the same 14 pixels that WindowFont rounded
    // to.
    const qreal pixels =
        font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * LogicalDpi() / 72;
    QFont onScreen(font);
    onScreen.setPixelSize(static_cast<int>(std::lround(pixels * ratio)));
    return TextHeight(onScreen);
}

int TextWidth(const QFont &font, const QString &text)
{
    // Rounded up, so that the last glyph is never clipped.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}
