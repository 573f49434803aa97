#include "ui/main_window/control_layout.h"

#include <algorithm>

#include <QFontDatabase>
#include <QLabel>

namespace linkcaster::ui {

namespace {
constexpr int kFontPoints = 8;
}  // namespace

QFont windowFont() {
    const QString face = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                             ? QStringLiteral("MS Sans Serif")
                             : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(face, kFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void narrowToFit(QLabel* label, int width) {
    const int needed = label->sizeHint().width();
    if (needed <= width) {
        return;
    }
    QFont font = label->font();
    // A first guess from the widths, then down a step at a time: frame and indent do not narrow.
    for (int stretch = std::max(1, 100 * width / needed);; --stretch) {
        font.setStretch(stretch);
        label->setFont(font);
        if (stretch == 1 || label->sizeHint().width() <= width) {
            return;
        }
    }
}

}  // namespace linkcaster::ui
