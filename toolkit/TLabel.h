// A caption that sizes itself to its text.
#pragma once

#include "text/String.h"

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

    // A screen reader announces the label as title's caption followed by its
    // own, so that a bare number is heard with what it counts.
    void AnnounceAfter(const TLabel *title);

protected:
    void changeEvent(QEvent *event) override;

private:
    void UpdateAccessibleName();

    const TLabel *title_ = nullptr;
};
