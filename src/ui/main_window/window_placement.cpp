#include "ui/main_window/window_placement.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace linkcaster::ui {

QPoint centredTopLeft(QSize virtualDesktop, QSize outerWindow, QPoint primaryOrigin) {
    // Integer division truncates toward zero, as the placement wants, before the floor at 0.
    const int left = std::max(0, (virtualDesktop.width() - outerWindow.width()) / 2);
    const int top = std::max(0, (virtualDesktop.height() - outerWindow.height()) / 2);
    return primaryOrigin + QPoint(left, top);
}

Qt::WindowFlags heldSizeFrameHint() {
#ifdef _WIN32
    // Wine's own export, which no Windows has.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        return Qt::MSWindowsFixedSizeDialogHint;
    }
#endif
    return {};
}

}  // namespace linkcaster::ui
