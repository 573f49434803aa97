#include "ui/main_window/window_placement.h"

#include <algorithm>

namespace linkcaster::ui {

QPoint centredTopLeft(QSize virtualDesktop, QSize outerWindow, QPoint primaryOrigin) {
    // Integer division truncates toward zero, as the placement wants, before the floor at 0.
    const int left = std::max(0, (virtualDesktop.width() - outerWindow.width()) / 2);
    const int top = std::max(0, (virtualDesktop.height() - outerWindow.height()) / 2);
    return primaryOrigin + QPoint(left, top);
}

}  // namespace linkcaster::ui
