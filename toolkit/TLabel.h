// A caption that sizes itself to its text.
#pragma once

#include "String.h"

#include <QLabel>

class TLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TLabel(QWidget *parent = nullptr);

    String Caption() const;
    // Replaces the caption only when it differs; the label then takes the
    // size of its new text, growing to the right.
    void SetCaption(const String &caption);

    // Width and height of the caption in the label's font.
    void AdjustBounds();

protected:
    void changeEvent(QEvent *event) override;
};
