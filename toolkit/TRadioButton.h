// Radio button; the buttons of one parent exclude each other.
#pragma once

#include "text/String.h"

#include <QRadioButton>

class TRadioButton : public QRadioButton
{
    Q_OBJECT

public:
    explicit TRadioButton(QWidget *parent = nullptr);

    // Whether it is chosen.
    bool Checked() const;
    void SetChecked(bool checked);

    String Caption() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void UpdateTabStop();
};
