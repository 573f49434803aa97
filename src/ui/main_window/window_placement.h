#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

namespace linkcaster::ui {

// Where the window's outer top-left goes when it is first shown: centred on the whole virtual
// desktop (all monitors together), each coordinate truncated toward zero and never below 0, and
// counted from the primary screen's top-left wherever the other monitors lie.
QPoint centredTopLeft(QSize virtualDesktop, QSize outerWindow, QPoint primaryOrigin);

// What the frame needs beyond the caption's buttons for the window to hold its size. Windows
// itself keeps a sizeable frame at the size the window allows; Wine leaves the frame to the X
// window manager and tells it the size is fixed only for a frame that cannot be resized, so
// there the frame is a fixed one.
Qt::WindowFlags heldSizeFrameHint();

}  // namespace linkcaster::ui
