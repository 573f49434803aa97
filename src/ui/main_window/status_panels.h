#pragma once

#include <QString>

class QLabel;
class QMainWindow;
class QStatusBar;

namespace linkcaster::ui {

// The status bar's height, out of the window's fixed client area.
inline constexpr int kStatusBarHeight = 19;

// stat1's three panels: the product's title, the maker's site, and the run's progress, which
// takes the rest of the bar.
struct StatusPanels {
    QStatusBar* bar = nullptr;
    QLabel* title = nullptr;
    QLabel* site = nullptr;
    QLabel* progress = nullptr;
};

// Puts stat1 at the foot of `window`, in the system's own status-bar font and colour, its
// panels filled in but their texts not yet fitted.
StatusPanels addStatusPanels(QMainWindow* window, const QString& siteAddress);

// Narrows the fixed panels' fonts until their texts fit, once every control is there.
void fitStatusPanels(const StatusPanels& panels);

// Shows `text` in the progress panel, narrowed to fit like the fixed texts.
void showProgressText(const StatusPanels& panels, const QString& text);

}  // namespace linkcaster::ui
