// The sizes of the frame that the window manager puts around a window.
#pragma once

#include <QMargins>

class QWidget;

// Asks an X11 window manager for the frame of a fixed-size window with a
// title bar and a close box only: a border and a title, no window menu and no
// resize handles; moving and closing, nothing else. Does nothing elsewhere.
// Call before the window is first shown.
void AskForFixedFrame(QWidget *window);

// The frame of window as far as it is known: nothing until the window
// manager has framed it.
QMargins FrameMargins(const QWidget *window);

// The frame that window will get. Before the window is first shown, an X11
// window manager is asked for its estimate; elsewhere, or when it gives none,
// the frame known so far.
QMargins EstimateFrameMargins(QWidget *window);
