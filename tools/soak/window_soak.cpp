// The soak of the window, offscreen: the same 10,000 templates and servers as the command-line
// soak, submitted three times in a row through the domain box and the submit button. Every row of
// every run must be in the result list and right; the second run may cost no more memory than the
// first (whose rows stay in the list, as they must); a leak checker finds the rest.
//
//   QT_QPA_PLATFORM=offscreen window_soak [--templates N] [--runs N]
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include "soak/soak_world.h"
#include "ui/main_window/U_Main.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;

// A run of the soak takes well under a minute; this only keeps a stuck run from hanging CI.
constexpr std::chrono::minutes kRunLimit{10};
constexpr std::chrono::milliseconds kEventSlice{20};
// What a later run may cost beyond the first run's rows without counting as growth.
constexpr std::uint64_t kHeapSlack = 256 * 1024;
constexpr std::uint64_t kPeakSlackKiB = 4 * 1024;

QMessageBox* visibleCompletionMessage() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("completionMessage") && window->isVisible()) {
            return qobject_cast<QMessageBox*>(window);
        }
    }
    return nullptr;
}

// The rows the list holds from `first` on, as a run reported them.
std::vector<ResultRow> rowsFrom(const QAbstractItemModel& model, int first) {
    std::vector<ResultRow> rows;
    for (int r = first; r < model.rowCount(); ++r) {
        ResultRow row;
        row.sequence = model.index(r, 0).data().toInt();
        row.address = model.index(r, 1).data().toString().toStdString();
        row.success = model.index(r, 2).data().toString().toStdString() == kSuccessWord;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered: a leak checker ends the process without flushing what is buffered.
    std::cout << std::unitbuf;
    const auto size = soak::soakSizeFromArguments(argc, argv);
    if (!size) {
        std::cerr << "usage: window_soak [--templates N] [--runs N]\n";
        return 2;
    }
    const int templates = size->templates;
    const int runs = size->runs;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    soak::SoakWorld world(templates);
    std::cout << "window soak: " << world.rows() << " templates\n";
    auto window = std::make_unique<ui::TFrm_Main>(ui::MainWindowSettings{
        // A closed port, so the browser pane stays on this machine.
        .makerSite = {.host = QStringLiteral("127.0.0.1:1")},
        .databasePlaces = {world.database()},
        // Every run exact, with the soak's read time-out, whatever the saved settings say.
        .makeRunOptions =
            [](const RunSettings&, AnnounceContext) {
                RunSettings settings;
                settings.timeout = soak::kReadTimeout;
                return runOptionsFor(settings);
            },
    });
    ui::Frm_Main = window.get();
    window->show();
    auto* domain = window->findChild<QLineEdit*>(QStringLiteral("edt1"));
    auto* submit = window->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* list = window->findChild<QTableView*>(QStringLiteral("lv1"));
    if (domain == nullptr || submit == nullptr || list == nullptr) {
        std::cout << "window soak FAILED: the window lacks edt1, Button1 or lv1\n";
        return 1;
    }
    domain->setText(
        QString::fromUtf8(soak::kDomain.data(), static_cast<qsizetype>(soak::kDomain.size())));

    // Settled before the first figure: the browser pane's first page, fonts and the like.
    QApplication::processEvents();
    const soak::Memory start = soak::measureMemory();
    std::vector<soak::Memory> afterRuns;
    std::vector<std::string> problems;
    for (int run = 1; run <= runs; ++run) {
        const int first = list->model()->rowCount();
        const auto began = Clock::now();
        submit->click();
        QMessageBox* done = nullptr;
        while ((done = visibleCompletionMessage()) == nullptr && Clock::now() - began < kRunLimit) {
            QApplication::processEvents(QEventLoop::AllEvents, kEventSlice.count());
            std::this_thread::sleep_for(kEventSlice);
        }
        const auto seconds = std::chrono::duration<double>(Clock::now() - began).count();
        if (done == nullptr) {
            problems.push_back("run " + std::to_string(run) + " did not complete");
            break;
        }
        done->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        afterRuns.push_back(soak::measureMemory());

        const std::vector<ResultRow> rows = rowsFrom(*list->model(), first);
        const std::vector<std::string> wrong = world.check(rows);
        int successes = 0;
        for (const ResultRow& row : rows) {
            successes += row.success;
        }
        const soak::Memory& m = afterRuns.back();
        std::cout << "run " << run << ": " << rows.size() << " rows, " << successes << " 成功 in "
                  << seconds << " s; resident " << m.residentKiB << " KiB, peak " << m.peakKiB
                  << " KiB, heap in use " << m.heapBytes << " bytes; "
                  << (wrong.empty() ? "every row right" : "WRONG ROWS") << '\n';
        for (std::size_t i = 0; i < wrong.size() && i < 20; ++i) {
            std::cout << "  " << wrong[i] << '\n';
        }
        problems.insert(problems.end(), wrong.begin(), wrong.end());
    }

    // Each run leaves its rows in the list, so each run adds its rows to the heap; what the first
    // run added (its rows and whatever warmed up) bounds what each later run may add.
    if (soak::underSanitizer() || afterRuns.size() < 2) {
        std::cout << "memory not compared\n";
    } else {
        const auto added = [](std::uint64_t now, std::uint64_t before) {
            return now > before ? now - before : 0;
        };
        std::vector<soak::Memory> increments;
        for (std::size_t i = 0; i < afterRuns.size(); ++i) {
            const soak::Memory& before = i == 0 ? start : afterRuns[i - 1];
            increments.push_back({0, added(afterRuns[i].peakKiB, before.peakKiB),
                                  added(afterRuns[i].heapBytes, before.heapBytes)});
            std::cout << "run " << i + 1 << " added " << increments.back().heapBytes
                      << " bytes to the heap in use and " << increments.back().peakKiB
                      << " KiB to the peak\n";
        }
        for (const std::string& grew :
             soak::checkFlat({increments.front(), increments.back()}, kHeapSlack, kPeakSlackKiB)) {
            std::cout << "memory: " << grew << '\n';
            problems.push_back(grew);
        }
    }
    window->close();
    window.reset();
    std::cout << (problems.empty() ? "window soak passed\n" : "window soak FAILED\n");
    return problems.empty() ? 0 : 1;
}
