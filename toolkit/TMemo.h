// Multi-line text box.
#pragma once

#include "String.h"

#include <QPlainTextEdit>

class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    // The whole text, each line break as CR LF.
    String Text() const;
    // Replaces the text only when it differs from the current one.
    void SetText(const String &text);

signals:
    // After every change of the text; sender is this memo.
    void OnChange(QObject *sender);
};
