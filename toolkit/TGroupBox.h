// A framed group with a caption, drawn the same in every Qt style: the frame's
// top line half a text height less one pixel below the top, the caption 8
// pixels from the left edge over that line, on the group's background.
#pragma once

#include "text/String.h"

#include <QGroupBox>

class TGroupBox : public QGroupBox
{
    Q_OBJECT
    // Settable from the stored definition as "bdLeftToRight"/"bdRightToLeft".
    Q_PROPERTY(TBiDiMode BiDiMode READ BiDiMode WRITE SetBiDiMode)

public:
    enum TBiDiMode
    {
        bdLeftToRight,
        bdRightToLeft
    };
    Q_ENUM(TBiDiMode)

    explicit TGroupBox(QWidget *parent = nullptr);

    String Caption() const;
    void SetCaption(const String &caption);

    // Right-to-left marks the group and the controls in it; it shows only on
    // a system whose locale writes right to left, and moves no control.
    TBiDiMode BiDiMode() const;
    void SetBiDiMode(TBiDiMode mode);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void ApplyBiDiMode();

    TBiDiMode biDiMode_ = bdLeftToRight;
    bool reversed_ = false;
};
