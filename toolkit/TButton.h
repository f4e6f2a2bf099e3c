// Push button.
#pragma once

#include "text/String.h"

#include <QPushButton>

class TButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TButton(QWidget *parent = nullptr);

    String Caption() const;

signals:
    // Once per press, by the mouse, Space, or Enter while focused; sender is
    // this button.
    void OnClick(QObject *sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
