// What screen readers see of the toolkit's own text boxes: a widget that
// offers Qt's text and editable-text interfaces, which each box implements
// over its own text.
#pragma once

#include "toolkit/TApplication.h"

#include <QAccessibleWidget>
#include <QString>

#include <new>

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

protected:
    // Assistive technology calls in from the event loop, which no exception
    // may cross: an edit short of memory is refused and shown as a user's
    // edit is, and a read short of memory answers with no text.
    template <typename Change> static void Edit(const Change &change)
    {
        TApplication::RunTextBoxCommand(change);
    }
    template <typename Reader> static QString Read(const Reader &read)
    {
        try {
            return read();
        } catch (const std::bad_alloc &) {
            return {};
        }
    }
};
