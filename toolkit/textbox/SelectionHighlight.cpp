#include "SelectionHighlight.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace {

// Follows the box's focus and sets the highlight colours to match: the
// theme's while it has the focus, its own background and text colours
// otherwise. A window that is not active draws from the inactive colours,
// which hide the selection too.
class SelectionHighlight : public QObject
{
public:
    explicit SelectionHighlight(QWidget *box) : QObject(box), box_(box)
    {
        box->installEventFilter(this);
        Apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == box_) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::ApplicationPaletteChange:
                Apply();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void Apply()
    {
        const QPalette theme = QApplication::palette(box_);
        QPalette palette = box_->palette();
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const bool shown = group == QPalette::Active && box_->hasFocus();
            palette.setBrush(group, QPalette::Highlight,
                             shown ? theme.brush(group, QPalette::Highlight)
                                   : palette.brush(group, QPalette::Base));
            palette.setBrush(group, QPalette::HighlightedText,
                             shown ? theme.brush(group, QPalette::HighlightedText)
                                   : palette.brush(group, QPalette::Text));
        }
        box_->setPalette(palette);
    }

    QWidget *box_;
};

} // namespace

void HideSelectionWhileUnfocused(QWidget *box)
{
    new SelectionHighlight(box);
}
