#include "TRadioButton.h"

#include "toolkit/GroupNavigation.h"

#include <QFocusEvent>
#include <QKeyEvent>

TRadioButton::TRadioButton(QWidget *parent) : QRadioButton(parent)
{
    setAutoExclusive(true);
    connect(this, &QAbstractButton::toggled, this, &TRadioButton::UpdateTabStop);
    UpdateTabStop();
}

bool TRadioButton::Checked() const
{
    return isChecked();
}

void TRadioButton::SetChecked(bool checked)
{
    if (checked != isChecked()) {
        setChecked(checked);
    }
}

String TRadioButton::Caption() const
{
    return text().toUtf8();
}

void TRadioButton::UpdateTabStop()
{
    // A tab stop only while chosen, so Tab enters a group of radio buttons at
    // its chosen one, or passes over it when none is chosen.
    setFocusPolicy(isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioButton::keyPressEvent(QKeyEvent *event)
{
    if (!MoveFocusInGroup(this, event)) {
        QRadioButton::keyPressEvent(event);
    }
}

void TRadioButton::focusInEvent(QFocusEvent *event)
{
    QRadioButton::focusInEvent(event);
    // Reached by the keyboard, it becomes the chosen one; a click chooses it
    // by itself, and coming back to the window changes nothing.
    if (FocusCameByKeyboard(event)) {
        SetChecked(true);
    }
}
