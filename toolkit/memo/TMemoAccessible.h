// What assistive technology sees of the memo: its text, caret and selection
// through Qt's text interfaces, and its changes as bounded events.
//
// Hard because of the memo's size: a text of 100 MB must cost nothing here
// unless a screen reader asks for it, so every event carries at most a few
// thousand characters, word, sentence and paragraph boundaries are looked for
// in a bounded stretch around the offset asked about, never in the whole text,
// and a line is the view's, read from the layout of a block or two.
#pragma once

#include "text/Units.h"

#include <QtGlobal>

#include <utility>

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QPoint;
class QRect;
class QString;
class QWidget;

namespace MemoAccessibility {

// What the accessible interface reads and sets of a memo, which implements
// it; so the interface needs nothing of the widget above it. Positions count
// UTF-16 units of the text as shown, a line break one, 0 ... Length().
class Text
{
public:
    virtual Position Length() const = 0;
    // The text between two positions, a line break as "\n"; both clamped.
    virtual QString TextBetween(Position from, Position to) const = 0;
    virtual Position CaretPosition() const = 0;
    virtual Position AnchorPosition() const = 0;
    virtual void SetSelection(Position anchor, Position caret) = 0;
    // In the memo's own coordinates.
    virtual QRect CharacterRect(Position position) const = 0;
    virtual Position PositionAt(const QPoint &point) const = 0;
    // The line shown that holds position, as [start, end): lines abut, so a
    // paragraph's last line ends after its line break. At the end of the
    // text, its last line. Costs a block's layout or two, whatever the text.
    virtual std::pair<Position, Position> ShownLine(Position position) const = 0;

protected:
    ~Text() = default;
};

// Makes Qt build the memo's accessible interface (a text and an editable
// text interface over Text). Once is enough; the memo calls it when it is
// built.
void Install();

// The factory Install hands to Qt: an interface for a TMemo (a widget that
// is a Text), else nullptr.
// The interface is owned by Qt's accessibility cache.
QAccessibleInterface *Factory(const QString &className, QObject *object);

// Sends the memo's events to handler instead of Qt's accessibility, even
// while no assistive technology is active: where none can be started (the
// offscreen platform), tests hear the memo through it. nullptr: back to Qt.
void SetEventHandler(void (*handler)(QAccessibleEvent *event));

// The memo calls these after the fact; they do nothing unless assistive
// technology is active. Positions as the memo counts them.
//
// At position, removedLength positions of text were replaced by the
// insertedLength positions now there.
void TextReplaced(QWidget *widget, const Text &memo, Position position, qsizetype removedLength,
                  qsizetype insertedLength);
// The caret moved.
void CaretMoved(QWidget *widget, const Text &memo);
// The selection changed.
void SelectionChanged(QWidget *widget, const Text &memo);

} // namespace MemoAccessibility
