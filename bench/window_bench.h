// What the window's benchmarks share: the platform they start the window on, and the UI thread's
// pulse, the longest stretch in which its event loop could not turn to anything else.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace linkcaster::bench {

// Offscreen when there is no display, and Qt WebEngine's needs; before the application object.
inline void prepareWindowPlatform() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt WebEngine will not start as root with its sandbox on. This is the bench's own choice,
    // said out loud; the program itself never makes it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        std::fprintf(stderr, "running as root: QTWEBENGINE_DISABLE_SANDBOX=1 for this bench\n");
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

inline std::int64_t threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Fires on every turn of the event loop (a zero-interval timer does), and keeps the longest gap
// between two turns, in wall-clock time and in the UI thread's CPU time.
class Heartbeat {
  public:
    Heartbeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    }
    void start() {
        wall_.start();
        cpu_ = threadCpuNanoseconds();
        longestWall_ = longestCpu_ = 0;
        timer_.start(0);
    }
    void stop() { timer_.stop(); }
    double longestWallMs() const { return static_cast<double>(longestWall_) / 1e6; }
    double longestCpuMs() const { return static_cast<double>(longestCpu_) / 1e6; }
    std::function<void()> onBeat;

  private:
    void beat() {
        const std::int64_t cpu = threadCpuNanoseconds();
        longestWall_ = std::max(longestWall_, wall_.nsecsElapsed());
        longestCpu_ = std::max(longestCpu_, cpu - cpu_);
        wall_.start();
        cpu_ = cpu;
        if (onBeat) {
            onBeat();
        }
    }

    QTimer timer_;
    QElapsedTimer wall_;
    std::int64_t cpu_ = 0;
    qint64 longestWall_ = 0;
    std::int64_t longestCpu_ = 0;
};

}  // namespace linkcaster::bench
