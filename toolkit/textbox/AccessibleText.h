// What screen readers see of the toolkit's own text boxes: a widget that
// offers Qt's text and editable-text interfaces, which each box implements
// over its own text.
#pragma once

#include <QAccessibleWidget>

class AccessibleTextWidget : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface
{
public:
    explicit AccessibleTextWidget(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::EditableText)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
};
