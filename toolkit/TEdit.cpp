#include "TEdit.h"

#include "FontMetrics.h"
#include "GroupNavigation.h"
#include "SelectionHighlight.h"

#include <QFocusEvent>

#include <limits>

TEdit::TEdit(QWidget *parent) : QLineEdit(parent)
{
    // No length limit.
    setMaxLength(std::numeric_limits<int>::max());
    // The selection kept on losing the focus (focusOutEvent) is not shown
    // until the focus comes back.
    HideSelectionWhileUnfocused(this);
    // NULs never enter: the library would end the text at the first one and
    // lose the rest. Typing cannot make one, pasting or dropping can.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.contains(QChar(0))) {
            const int caret =
                cursorPosition() - static_cast<int>(text.left(cursorPosition()).count(QChar(0)));
            setText(QString(text).remove(QChar(0)));
            setCursorPosition(caret);
        }
    });
}

String TEdit::Text() const
{
    return text().toUtf8();
}

void TEdit::SetText(const String &text)
{
    const String written = String(text).replace('\0', String());
    if (written != Text()) {
        setText(QString::fromUtf8(written));
    }
}

void TEdit::AdjustHeight()
{
    // Text height plus the 3-D border and its inner margin, which Qt scales
    // with the screen as it draws them.
    resize(width(), FromScreenPixels(ScreenTextHeight(font())) + 8);
}

void TEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        // Marked right to left, the text aligns from the right whatever its
        // own direction; Qt's line edit would follow the text alone.
        setAlignment(Qt::AlignVCenter |
                     (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute
                                                           : Qt::AlignLeft));
    }
}

void TEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The whole text is selected whenever the focus comes other than by a
    // click: by Tab, Shift+Tab, an arrow key, or as the first focus. Coming
    // back to the window or from a pop-up menu leaves the selection alone.
    if (FocusCameByKeyboard(event)) {
        selectAll();
    }
}

void TEdit::focusOutEvent(QFocusEvent *event)
{
    // Qt drops the selection when the focus leaves; ours keeps it, so a
    // result selected in a box survives a click on a button.
    const int start = selectionStart();
    const int length = selectionLength();
    const int caret = cursorPosition();
    QLineEdit::focusOutEvent(event);
    if (length > 0 && !hasSelectedText()) {
        // The caret ends where it was: at the start or at the end of the
        // selection.
        if (caret == start) {
            setSelection(start + length, -length);
        } else {
            setSelection(start, length);
        }
    }
}
