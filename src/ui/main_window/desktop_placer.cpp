#include "ui/main_window/desktop_placer.h"

#include <chrono>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/main_window/window_placement.h"

namespace linkcaster::ui {

namespace {
// How long a window manager may take to frame the window once it is shown (2 s), and how long
// the window must then stay where it was put (200 ms).
constexpr std::chrono::milliseconds kFramePollInterval{20};
constexpr int kFramePollLimit = 100;
constexpr int kPlacedPolls = 10;
}  // namespace

DesktopPlacer::DesktopPlacer(QWidget* window, QSize assumedOuterSize)
    : window_(window), assumedOuterSize_(assumedOuterSize) {
    poll_.setInterval(kFramePollInterval);
    connect(&poll_, &QTimer::timeout, this, &DesktopPlacer::poll);
}

void DesktopPlacer::placeOnFirstShow() {
    const bool framed = window_->frameGeometry().size() != window_->size();
    place();
    if (!framed) {
        poll_.start();
    }
}

void DesktopPlacer::poll() {
    // A window manager may still move the window as it takes it over, so the window must stay in
    // place for a while; without one the assumed frame stands once the time is up.
    placedPolls_ = place() ? placedPolls_ + 1 : 0;
    if (placedPolls_ == kPlacedPolls || ++polls_ == kFramePollLimit) {
        poll_.stop();
    }
}

bool DesktopPlacer::place() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return true;
    }
    const QRect frame = window_->frameGeometry();
    const bool framed = frame.size() != window_->size();
    const QPoint topLeft =
        centredTopLeft(primary->virtualSize(), framed ? frame.size() : assumedOuterSize_,
                       primary->geometry().topLeft());
    if (framed && frame.topLeft() == topLeft) {
        return true;
    }
    window_->move(topLeft);
    return false;
}

}  // namespace linkcaster::ui
