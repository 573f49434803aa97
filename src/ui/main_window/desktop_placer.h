#pragma once

#include <QObject>
#include <QSize>
#include <QTimer>

class QWidget;

namespace linkcaster::ui {

// Puts a window at the centre of the desktop by its frame when it is first shown. A frame that a
// window manager adds comes when it gets round to it, and no event says so: until then a frame
// of `assumedOuterSize` is assumed, and the window is placed again until it sits centred by the
// real one.
class DesktopPlacer final : public QObject {
  public:
    DesktopPlacer(QWidget* window, QSize assumedOuterSize);

    // On the window's first showing; a window moved by the user afterwards stays where it is.
    void placeOnFirstShow();

  private:
    // Moves the window to its place; true when it already sits there, framed.
    bool place();
    void poll();

    QWidget* const window_;
    const QSize assumedOuterSize_;
    QTimer poll_;
    int polls_ = 0;
    int placedPolls_ = 0;
};

}  // namespace linkcaster::ui
