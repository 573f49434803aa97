// The main window's dialogs on a large journal: 1,000 runs of 1,000 templates each, made with the
// journal's own API. Opens 服务状态 and 运行记录 from the list's menu, as the user does, and keeps
// the UI thread's longest stall from the click until the list is in; alternating with each, the
// same read done on the UI thread, as the window did it before, is the yardstick. Reports the
// median and the worst of several rounds, and the idle window's noise floor. Run it on two
// processors (taskset -c 0,1) and on all.
//
// Needs a display or QT_QPA_PLATFORM=offscreen (set here when there is no display). Start it in
// a loopback-only network namespace: the browser pane's page is on a closed loopback port.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>

#include "db/link_database.h"
#include "journal/journal.h"
#include "submit/service_health.h"
#include "support/fixture_database.h"
#include "ui/main_window/U_Main.h"
#include "window_bench.h"

namespace {

using namespace linkcaster;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 1'000;
constexpr int kTemplates = 1'000;
constexpr int kRounds = 7;
constexpr std::chrono::milliseconds kSettle{500};
constexpr std::chrono::seconds kGiveUp{60};

std::string templateText(int n) {
    return "http://127.0.0.1:9/ping?u=@#$@#$&service=" + std::to_string(n);
}

// Row `n` of a run: most services answer, every seventh is gone, every eleventh too slow.
journal::Outcome outcomeOf(int n, const std::string& address) {
    journal::Outcome row;
    row.sequence = n;
    row.address = address;
    row.finalAddress = address;
    if (n % 11 == 0) {
        row.reason = {ReasonCode::ConnectTimedOut, {}, {}};
        row.outcomeClass = OutcomeClass::Timeout;
    } else {
        row.ok = n % 7 != 0;
        row.status = row.ok ? 200 : 404;
        row.reason = {ReasonCode::Status, {std::to_string(*row.status)}, {}};
        row.outcomeClass = row.ok ? OutcomeClass::Ok : OutcomeClass::Dead;
    }
    row.knownAt = std::chrono::system_clock::now();
    return row;
}

// With `staleServices`, the first run's rows come in last, as a resumed run's do, and every
// service's history is then worked out from its rows: the journal's slowest read.
void makeJournal(const std::filesystem::path& file, bool staleServices) {
    journal::Journal journal(file, journal::Journal::Access::Write);
    std::vector<journal::Target> targets(kTemplates);
    std::vector<journal::Outcome> outcomes(kTemplates);
    std::vector<journal::Outcome> firstRun;
    for (int run = 1; run <= kRuns; ++run) {
        const std::string domain = "site" + std::to_string(run) + ".example";
        journal::RunInfo info;
        info.domain = domain;
        info.mode = "exact";
        info.settings = "{}";
        info.placeholder = "@#$@#$";
        const std::int64_t id = journal.beginRun(info);
        for (int i = 0; i < kTemplates; ++i) {
            const std::string address =
                "http://127.0.0.1:9/ping?u=" + domain + "&service=" + std::to_string(i);
            targets[static_cast<std::size_t>(i)] = {i + 1, kTemplates - i, templateText(i),
                                                    address};
            outcomes[static_cast<std::size_t>(i)] = outcomeOf(i + 1, address);
        }
        if (staleServices && run == 1) {
            journal.record(id, targets, {});
            firstRun = outcomes;
            continue;
        }
        journal.record(id, targets, outcomes);
        journal.endRun(id, journal::RunState::Completed);
    }
    if (staleServices) {
        journal.record(1, {}, firstRun);
        journal.endRun(1, journal::RunState::Completed);
    }
}

void makeLinkDatabase(const std::filesystem::path& file) {
    std::vector<testing::LinkRow> rows;
    for (int i = 0; i < kTemplates; ++i) {
        rows.push_back({kTemplates - i, templateText(i)});
    }
    testing::writeLinkDatabase(file, rows);
}

// Turns the event loop until `done` or the time is up; false when the time ran out.
bool turnUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kGiveUp;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle() {
    const auto until = Clock::now() + kSettle;
    turnUntil([&] { return Clock::now() > until; });
}

struct Stall {
    double wallMs = 0;
    double cpuMs = 0;
    double shownMs = 0;  // from the click until the list is in
};

// The UI thread's longest stall while `act` runs and until `done`.
Stall measure(bench::Heartbeat& heartbeat, const std::function<void()>& act,
              const std::function<bool()>& done) {
    QElapsedTimer shown;
    heartbeat.start();
    shown.start();
    act();
    if (!turnUntil(done)) {
        std::fprintf(stderr, "the list did not come in within %lld s\n",
                     static_cast<long long>(kGiveUp.count()));
        std::exit(1);
    }
    const double shownMs = static_cast<double>(shown.nsecsElapsed()) / 1e6;
    // One more turn, so a stall at the end counts too.
    QCoreApplication::processEvents();
    heartbeat.stop();
    return {heartbeat.longestWallMs(), heartbeat.longestCpuMs(), shownMs};
}

// The dialog of `name` once it shows its list of `rows` rows, read.
QDialog* shownDialog(const ui::TFrm_Main& window, const char* name, int rows) {
    auto* dialog = window.findChild<QDialog*>(QLatin1String(name));
    if (dialog == nullptr || !dialog->isVisible()) {
        return nullptr;
    }
    const auto* state = dialog->findChild<QLabel*>(QStringLiteral("journalState"));
    const auto* list = dialog->findChild<QTableWidget*>();
    return state->isHidden() && list->rowCount() == rows ? dialog : nullptr;
}

double medianOf(const std::vector<Stall>& stalls, double Stall::*field) {
    std::vector<double> values;
    for (const Stall& stall : stalls) {
        values.push_back(stall.*field);
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<Stall>& stalls) {
    double worst = 0;
    for (const Stall& stall : stalls) {
        worst = std::max(worst, stall.wallMs);
    }
    std::printf("  %-44s stall %7.1f ms (worst %7.1f), UI CPU %7.1f ms, list in %7.1f ms\n", what,
                medianOf(stalls, &Stall::wallMs), worst, medianOf(stalls, &Stall::cpuMs),
                medianOf(stalls, &Stall::shownMs));
}

struct Dialog {
    const char* label;
    const char* action;  // the list menu's item
    const char* name;    // the dialog's
    int rows;
    // The same read as the dialog makes, on the UI thread.
    std::function<void()> readHere;
};

// Opens each dialog from the list's menu of a window on `journalFile`, alternating with the same
// read on the UI thread, and says what the UI thread went through.
void measureDialogs(const std::filesystem::path& linkDatabase,
                    const std::filesystem::path& journalFile) {
    ui::TFrm_Main window(ui::MainWindowSettings{
        // The pane's page comes from a closed port on loopback, so nothing leaves the machine.
        .makerSite = {.host = QStringLiteral("127.0.0.1:1")},
        .databasePlaces = {linkDatabase},
        .journalFile = journalFile,
    });
    window.show();
    settle();
    bench::Heartbeat heartbeat;
    const Stall idle = measure(
        heartbeat, [] { settle(); }, [] { return true; });

    LinkDatabase database(linkDatabase);
    const std::vector<Dialog> dialogs = {
        {"服务状态 (services)", "mnuServices", "servicesDialog", kTemplates,
         [&] {
             journal::Journal journal(journalFile, journal::Journal::Access::Read);
             forEachService(database, &journal, kDefaultDeadAfter,
                            [](const ServiceEntry&) { return true; });
         }},
        {"运行记录 (run history)", "mnuHistory", "runHistoryDialog", kRuns,
         [&] { journal::Journal(journalFile, journal::Journal::Access::Read).runs(); }},
    };
    for (const Dialog& dialog : dialogs) {
        auto* action = window.findChild<QAction*>(QLatin1String(dialog.action));
        std::vector<Stall> opened;
        std::vector<Stall> before;
        for (int round = 0; round < kRounds; ++round) {
            opened.push_back(measure(
                heartbeat, [&] { action->trigger(); },
                [&] { return shownDialog(window, dialog.name, dialog.rows) != nullptr; }));
            shownDialog(window, dialog.name, dialog.rows)->close();
            settle();
            before.push_back(measure(heartbeat, dialog.readHere, [] { return true; }));
            settle();
        }
        std::printf("%s, %d rounds, medians:\n", dialog.label, kRounds);
        report("opened from the menu (read on a worker)", opened);
        report("the read alone on the UI thread (as before)", before);
        std::printf("  ratio of the stalls, opened now / the read as before: %.3f\n",
                    medianOf(opened, &Stall::wallMs) / medianOf(before, &Stall::wallMs));
    }
    std::printf("idle window: longest gap %.1f ms wall clock (the noise floor)\n", idle.wallMs);
    window.close();
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::prepareWindowPlatform();
    QApplication app(argc, argv);

    testing::TempDir dir;
    makeLinkDatabase(dir / "db1.mdb");
    for (const bool stale : {true, false}) {
        const auto journalFile = dir / (stale ? "stale.sqlite3" : "current.sqlite3");
        const auto made = Clock::now();
        makeJournal(journalFile, stale);
        std::printf("\njournal: %d runs of %d templates, %s, %ju bytes, made in %.1f s\n", kRuns,
                    kTemplates,
                    stale ? "every service's history read from its rows (after a resume)"
                          : "every service's history current",
                    static_cast<std::uintmax_t>(std::filesystem::file_size(journalFile)),
                    std::chrono::duration<double>(Clock::now() - made).count());
        measureDialogs(dir / "db1.mdb", journalFile);
    }
    return 0;
}
