/*
 * Keeps a plain-text label as large as its caption: a new caption or font measures the text again,
 * and a new caption also renews the accessible name.
 */
#include "TLabel.h"

#include "toolkit/FontMetrics.h"
#include "toolkit/WriteIfDifferent.h"

#include <QEvent>

TLabel::TLabel(QWidget *parent) : QLabel(parent)
{
    // Markup in a caption shows as typed, matching the raw text that AdjustBounds measures.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
}

String TLabel::Caption() const
{
    return text().toUtf8();
}

void TLabel::SetCaption(const String &caption)
{
    if (WriteIfDifferent<QLabel>(this, &QLabel::text, &QLabel::setText, caption)) {
        AdjustBounds();
        UpdateAccessibleName();
    }
}

void TLabel::AnnounceAfter(const TLabel *title)
{
    // Not owned, and read again at each caption change, so title must outlive those calls.
    title_ = title;
    UpdateAccessibleName();
}

void TLabel::UpdateAccessibleName()
{
    if (title_ != nullptr) {
        setAccessibleName(title_->text() + QLatin1Char(' ') + text());
    }
}

void TLabel::AdjustBounds()
{
    resize(TextWidth(font(), text()), TextHeight(font()));
}

void TLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        AdjustBounds();
    }
}
