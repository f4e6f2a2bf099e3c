// Single-line text box.
#pragma once

#include "String.h"

#include <QLineEdit>

class TEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TEdit(QWidget *parent = nullptr);

    // The whole text.
    String Text() const;
    // Replaces the text only when it differs: otherwise caret, selection and
    // signals stay untouched.
    void SetText(const String &text);

    // The height that the font gives a single-line box.
    void AdjustHeight();

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
