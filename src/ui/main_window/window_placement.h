#pragma once

#include <QPoint>
#include <QSize>

namespace linkcaster::ui {

// Where the window's outer top-left goes when it is first shown: centred on the whole virtual
// desktop (all monitors together), each coordinate truncated toward zero and never below 0, and
// counted from the primary screen's top-left wherever the other monitors lie.
QPoint centredTopLeft(QSize virtualDesktop, QSize outerWindow, QPoint primaryOrigin);

}  // namespace linkcaster::ui
