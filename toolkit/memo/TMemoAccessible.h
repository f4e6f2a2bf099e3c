// What assistive technology sees of the memo: its text, caret and selection
// through Qt's text interfaces, and its changes as bounded events.
//
// Hard because of the memo's size: a text of 100 MB must cost nothing here
// unless a screen reader asks for it, so every event carries at most a few
// thousand characters, and word, sentence and line boundaries are looked for
// in a bounded stretch around the offset asked about, never in the whole text.
#pragma once

#include <QtGlobal>

class QAccessibleEvent;
class QAccessibleInterface;
class QObject;
class QString;
class TMemo;

namespace MemoAccessibility {

// Makes Qt build the memo's accessible interface (a text and an editable
// text interface over TMemo's public members). Once is enough; the memo
// calls it when it is built.
void Install();

// The factory Install hands to Qt: an interface for a TMemo, else nullptr.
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
void TextReplaced(TMemo *memo, qsizetype position, qsizetype removedLength,
                  qsizetype insertedLength);
// The caret moved.
void CaretMoved(TMemo *memo);
// The selection changed.
void SelectionChanged(TMemo *memo);

} // namespace MemoAccessibility
