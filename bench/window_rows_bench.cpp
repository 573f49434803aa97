// 100,000 rows streamed into the main window through the path a run uses: the worker's run over a
// 100,000-row link database, each GET answered at once from memory, every row and progress text
// queued to the UI thread. Reports the run's time, the memory it added, and the longest stretch
// in which the UI thread could not turn to anything else: as wall-clock time, which includes
// waiting for a CPU on a busy machine, and as the UI thread's own CPU time, which does not. The
// same wall-clock gap measured on the idle window before the run is the machine's noise floor.
//
// Needs a display or QT_QPA_PLATFORM=offscreen (set here when there is no display).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "http/request_error.h"
#include "submit/exact/connector.h"
#include "submit/exact/exact_engine.h"
#include "support/fixture_database.h"
#include "ui/main_window/U_Main.h"
#include "window_bench.h"

namespace {

using namespace linkcaster;

constexpr int kRows = 100'000;
constexpr std::string_view kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
constexpr auto kGiveUp = std::chrono::minutes(5);
constexpr std::chrono::milliseconds kSettle{1'000};
constexpr std::chrono::milliseconds kIdle{1'000};

// A kept connection that answers each request the moment it is written.
class InstantStream final : public http::Stream {
  public:
    std::size_t readSome(std::span<char> buffer, std::chrono::milliseconds) override {
        if (unread_.empty()) {
            throw http::RequestError("read with no request written");
        }
        const std::size_t n = std::min(buffer.size(), unread_.size());
        std::copy_n(unread_.begin(), n, buffer.begin());
        unread_.erase(0, n);
        return n;
    }
    void writeAll(std::string_view) override { unread_ += kAnswer; }
    http::PeerState peerState() override { return http::PeerState::Open; }

  private:
    std::string unread_;
};

class InstantConnector final : public http::Connector {
  public:
    std::unique_ptr<http::Stream> connect(std::string_view, std::uint16_t,
                                          std::chrono::milliseconds, std::stop_token) override {
        return std::make_unique<InstantStream>();
    }
};

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string_view(field).size()));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::prepareWindowPlatform();
    QApplication app(argc, argv);

    testing::TempDir dir;
    std::vector<testing::LinkRow> templates;
    templates.reserve(kRows);
    for (int id = kRows; id >= 1; --id) {
        templates.push_back({id, "http://service" + std::to_string(id % 97) +
                                     ".example/submit?site=@#$@#$&n=" + std::to_string(id)});
    }
    testing::writeLinkDatabase(dir / "db1.mdb", templates);

    ui::TFrm_Main window(ui::MainWindowSettings{
        // The pane's page comes from a closed port on loopback, so nothing leaves the machine.
        .makerSite = {.host = QStringLiteral("127.0.0.1:1")},
        .databasePlaces = {dir / "db1.mdb"},
        .makeRunOptions =
            [](const RunSettings&, AnnounceContext) {
                return RunOptions{EngineMode::Exact, exactEngineFactory({}, [] {
                                      return std::make_unique<InstantConnector>();
                                  })};
            },
    });
    window.show();
    auto* edt1 = window.findChild<QLineEdit*>(QStringLiteral("edt1"));
    auto* button1 = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* lv1 = window.findChild<QTableView*>(QStringLiteral("lv1"));
    edt1->setText(QStringLiteral("example.com"));
    // Let start-up settle, then take the noise floor on the idle window.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettle.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    bench::Heartbeat heartbeat;
    heartbeat.start();
    settle.start();
    while (settle.elapsed() < kIdle.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    heartbeat.stop();
    const double idleWallMs = heartbeat.longestWallMs();

    const long rssBefore = statusKilobytes("VmRSS:");
    QElapsedTimer run;
    bool started = false;
    heartbeat.onBeat = [&] {
        if (started && button1->isEnabled()) {
            app.quit();
        }
    };
    QTimer::singleShot(kGiveUp, &app, [&] {
        std::fprintf(stderr, "gave up after %lld minutes\n",
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::minutes>(kGiveUp).count()));
        app.exit(1);
    });
    QTimer::singleShot(0, [&] {
        run.start();
        heartbeat.start();
        button1->click();
        started = true;
    });
    const int code = QApplication::exec();
    const qint64 elapsed = run.elapsed();
    const long rssAfter = statusKilobytes("VmRSS:");
    if (code != 0 || lv1->model()->rowCount() != kRows) {
        std::fprintf(stderr, "run did not complete: %d rows\n", lv1->model()->rowCount());
        return 1;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(top) != nullptr) {
            top->close();
        }
    }
    std::printf("rows:                 %d\n", kRows);
    std::printf("run, click to end:    %lld ms (%.1f us a row)\n", static_cast<long long>(elapsed),
                1000.0 * static_cast<double>(elapsed) / kRows);
    std::printf(
        "longest UI stall:     %.1f ms wall clock, %.1f ms of UI-thread CPU "
        "(idle noise floor %.1f ms wall clock)\n",
        heartbeat.longestWallMs(), heartbeat.longestCpuMs(), idleWallMs);
    std::printf("resident memory:      %ld -> %ld KiB (+%ld KiB, %.0f bytes a row)\n", rssBefore,
                rssAfter, rssAfter - rssBefore,
                1024.0 * static_cast<double>(rssAfter - rssBefore) / kRows);
    std::printf("peak resident memory: %ld KiB\n", statusKilobytes("VmHWM:"));
    return 0;
}
