// The sizes of the frame that the window manager puts around a window.
#pragma once

#include <QMargins>

class QWidget;

// The frame of window as far as it is known: nothing until the window
// manager has framed it.
QMargins FrameMargins(const QWidget *window);

// The frame that window will get. Before the window is first shown, an X11
// window manager is asked for its estimate; elsewhere, or when it gives none,
// the frame known so far.
QMargins EstimateFrameMargins(QWidget *window);
