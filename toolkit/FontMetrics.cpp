#include "FontMetrics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

QFont WindowFont()
{
    const QString preferred = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::families().contains(preferred) ? preferred
                                                             : QStringLiteral("PT Sans"));
    qreal dpi = 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        dpi = screen->logicalDotsPerInchY();
    }
    font.setPixelSize(static_cast<int>(std::lround(11 * dpi / 96)));
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

int TextHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

int TextWidth(const QFont &font, const QString &text)
{
    // Rounded up, so that the last glyph is never clipped.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}
