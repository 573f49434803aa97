#include "ui/main_window/status_panels.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "ui/main_window/application_error.h"
#include "ui/main_window/control_layout.h"

namespace linkcaster::ui {

namespace {

constexpr int kTitleWidth = 120;
constexpr int kSiteWidth = 125;
constexpr int kProgressMinimumWidth = 50;

// A sunken panel of `width`; with a stretch it grows into the room the bar has left.
QLabel* addPanel(QStatusBar* bar, const char* name, int width, int stretch) {
    auto* label = new QLabel(bar);
    label->setObjectName(QLatin1String(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setForegroundRole(QPalette::ButtonText);
    label->setMinimumWidth(width);
    if (stretch == 0) {
        label->setFixedWidth(width);
    }
    bar->addWidget(label, stretch);
    return label;
}

}  // namespace

StatusPanels addStatusPanels(QMainWindow* window, const QString& siteAddress) {
    StatusPanels panels;
    panels.bar = new QStatusBar(window);
    panels.bar->setObjectName(QStringLiteral("stat1"));
    panels.bar->setFixedHeight(kStatusBarHeight);
    // The status bar keeps the system's own font and colour, not the window's.
    panels.bar->setFont(QApplication::font("QStatusBar"));
    window->setStatusBar(panels.bar);
    panels.bar->setSizeGripEnabled(true);
    panels.title = addPanel(panels.bar, "stat1Panel1", kTitleWidth, 0);
    panels.title->setText(QString::fromUtf8(kApplicationTitle));
    panels.site = addPanel(panels.bar, "stat1Panel2", kSiteWidth, 0);
    panels.site->setText(siteAddress);
    panels.progress = addPanel(panels.bar, "stat1Panel3", kProgressMinimumWidth, 1);
    return panels;
}

void fitStatusPanels(const StatusPanels& panels) {
    narrowToFit(panels.title, kTitleWidth);
    narrowToFit(panels.site, kSiteWidth);
}

void showProgressText(const StatusPanels& panels, const QString& text) {
    QLabel* const panel = panels.progress;
    // Back to the bar's own font first: a shorter text than the last may need no narrowing.
    if (panel->font() != panels.bar->font()) {
        panel->setFont(panels.bar->font());
    }
    panel->setText(text);
    narrowToFit(panel, panel->width());
}

}  // namespace linkcaster::ui
