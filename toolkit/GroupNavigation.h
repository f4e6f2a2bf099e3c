// Arrow keys on push and radio buttons: the focus moves through the controls
// of the same parent in tab order, wrapping around.
#pragma once

class QFocusEvent;
class QKeyEvent;
class QWidget;

// Right and Down go to the next control of from's parent that can take the
// focus, tab stop or not; Left and Up to the previous one. Returns whether the
// key was one of the four and so is used up.
bool MoveFocusInGroup(QWidget *from, const QKeyEvent *event);

// Whether the focus came by the keyboard or as the first focus (Tab,
// Shift+Tab, an arrow key, the start), not by a click, by the window coming
// back to the front, or by a pop-up menu closing.
bool FocusCameByKeyboard(const QFocusEvent *event);
