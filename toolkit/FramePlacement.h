// The sizes of the frame that the window manager puts around a window.
// Hard because of the start-up figure (bench_startup): nothing here may wait
// on the window manager before the first show, so its estimate is asked for
// when the native window is made and read once at the show.
#pragma once

#include <QMargins>

class QWidget;

// Asks an X11 window manager for the frame of a fixed-size window with a
// title bar and a close box only: a border and a title, no window menu and no
// resize handles; moving and closing, nothing else. Does nothing elsewhere.
// Makes window's native window if it has none. Call before the window is
// first shown.
void AskForFixedFrame(QWidget *window);

// The frame of window as far as it is known: nothing until the window
// manager has framed it.
QMargins FrameMargins(const QWidget *window);

// Asks an X11 window manager for its estimate of the frame that window will
// get, and returns without waiting for the answer; makes window's native
// window if it has none. Does nothing elsewhere. Call after AskForFixedFrame
// (the frame depends on it) and as long as possible before the first show.
void RequestFrameExtents(QWidget *window);

// The frame that window will get: the frame known so far, or before the
// window is first shown, the X11 window manager's answer to
// RequestFrameExtents if it has come; else nothing. Never waits.
QMargins EstimateFrameMargins(QWidget *window);
