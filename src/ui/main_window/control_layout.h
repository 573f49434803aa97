#pragma once

#include <QFont>
#include <QLatin1String>
#include <QRect>

class QLabel;

namespace linkcaster::ui {

// The window's face: "MS Sans Serif" where the system has it; elsewhere the system's own face,
// whose fallback fonts carry the Chinese glyphs.
QFont windowFont();

// Names `widget` and puts it at its fixed place in its parent.
template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// The sizes were made for a narrower font than most systems have. A label whose text would be cut
// off keeps its size and its font's height, and has its font narrowed until the whole text fits
// in `width`.
void narrowToFit(QLabel* label, int width);

}  // namespace linkcaster::ui
