/*
 * Moves the focus between sibling controls by arrow key, giving Tab or Backtab as the reason, so
 * that FocusCameByKeyboard answers true for the focus event that follows.
 */
#include "GroupNavigation.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool CanTakeFocus(const QWidget *widget)
{
    // A control with a focus proxy is passed over, since setFocus on it would land on the proxy.
    return widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() && widget->isVisible() &&
           widget->focusProxy() == nullptr;
}

} // namespace

bool MoveFocusInGroup(QWidget *from, const QKeyEvent *event)
{
    bool forward = false;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        forward = true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        break;
    default:
        return false;
    }
    // The focus chain holds every control in tab order; the siblings of from
    // appear in it in their parent's tab order.
    const QWidget *parent = from->parentWidget();
    // The chain is a ring, so the walk wraps around and ends when it is back at from.
    for (QWidget *next = forward ? from->nextInFocusChain() : from->previousInFocusChain();
         next != from; next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
        if (next->parentWidget() == parent && CanTakeFocus(next)) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // With no other control to go to, the focus stays and the key still counts as used.
    return true;
}

bool FocusCameByKeyboard(const QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return false;
    default:
        return true;
    }
}
