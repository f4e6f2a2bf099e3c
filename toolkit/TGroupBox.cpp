#include "TGroupBox.h"

#include "toolkit/FontMetrics.h"
#include "toolkit/WriteIfDifferent.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <qdrawutil.h>

TGroupBox::TGroupBox(QWidget *parent) : QGroupBox(parent)
{
    setFlat(false);
    setCheckable(false);
}

String TGroupBox::Caption() const
{
    return title().toUtf8();
}

void TGroupBox::SetCaption(const String &caption)
{
    WriteIfDifferent<QGroupBox>(this, &QGroupBox::title, &QGroupBox::setTitle, caption);
}

TGroupBox::TBiDiMode TGroupBox::BiDiMode() const
{
    return biDiMode_;
}

void TGroupBox::SetBiDiMode(TBiDiMode mode)
{
    biDiMode_ = mode;
    // Applied once the group is complete: a control created inside an
    // already reversed group never hears of the direction, and a line edit
    // then aligns its text by the text's own direction.
    if (testAttribute(Qt::WA_WState_Polished)) {
        ApplyBiDiMode();
    }
}

bool TGroupBox::event(QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        ApplyBiDiMode();
    }
    return QGroupBox::event(event);
}

void TGroupBox::ApplyBiDiMode()
{
    const bool reversed =
        biDiMode_ == bdRightToLeft && QLocale::system().textDirection() == Qt::RightToLeft;
    if (reversed) {
        // Children without a direction of their own take it from here.
        setLayoutDirection(Qt::RightToLeft);
    } else if (reversed_) {
        unsetLayoutDirection();
    }
    reversed_ = reversed;
}

void TGroupBox::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    const int textHeight = TextHeight(font());

    // An etched frame in the palette's shades. Styles' own group box frames
    // leave room for a title above the line, which this caption sits on.
    qDrawShadeRect(&painter, rect().adjusted(0, textHeight / 2 - 1, 0, 0), palette(), true, 1, 0);

    const QString caption = title();
    if (caption.isEmpty()) {
        return;
    }
    const int width = TextWidth(font(), caption);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QRect captionRect(rightToLeft ? rect().right() + 1 - 8 - width : 8, 0, width, textHeight);
    painter.fillRect(captionRect, palette().brush(backgroundRole()));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
}
