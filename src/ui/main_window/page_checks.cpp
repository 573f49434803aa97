#include "ui/main_window/page_checks.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "run/verifying_host.h"
#include "submit/modern/page_checker.h"
#include "ui/main_window/background_task.h"

namespace linkcaster::ui {

namespace {

// The checks of one task, by run, for the journal.
using ChecksByRun = std::map<std::int64_t, std::vector<journal::PageCheckRecord>>;

// Checks every page of `pages` with `workers` threads, handing each on through `hand`.
ChecksByRun checkAll(const std::vector<ResultModel::PageToCheck>& pages, PageChecker& checker,
                     int workers, std::stop_token stop,
                     const std::function<void(int row, const journal::PageCheckRecord&)>& hand) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    ChecksByRun made;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < std::max(1, workers); ++i) {
            threads.emplace_back([&] {
                for (std::size_t at = next++; at < pages.size() && !stop.stop_requested();
                     at = next++) {
                    const ResultModel::PageToCheck& page = pages[at];
                    auto check = uncheckedKind(page.templateText);
                    if (!check) {
                        check = checker.check(page.page, page.tag.domain);
                    }
                    const auto record = checkRecord(page.sequence, *check);
                    hand(page.row, record);
                    const std::lock_guard lock(mutex);
                    if (page.tag.run != 0) {
                        made[page.tag.run].push_back(record);
                    }
                }
            });
        }
    }
    return made;
}

}  // namespace

void checkListPages(QObject* context, std::vector<ResultModel::PageToCheck> pages,
                    const RunSettings& settings,
                    const std::optional<std::filesystem::path>& journalFile, ListCheckView view) {
    auto checked = std::make_shared<std::function<void(int, journal::PageCheckRecord)>>(
        std::move(view.checked));
    const QPointer<QObject> guard(context);
    runOffUiThread<bool>(
        context,
        [pages = std::move(pages), settings, journalFile, checked, guard](std::stop_token stop) {
            PageChecker checker(settings, stop);
            const ChecksByRun made = checkAll(pages, checker, settings.inFlight, stop,
                                              [&](int row, const journal::PageCheckRecord& record) {
                                                  // Handed over through the application, which
                                                  // outlives the list.
                                                  QMetaObject::invokeMethod(
                                                      QCoreApplication::instance(),
                                                      [guard, checked, row, record] {
                                                          if (guard) {
                                                              (*checked)(row, record);
                                                          }
                                                      },
                                                      Qt::QueuedConnection);
                                              });
            if (stop.stop_requested()) {
                return false;
            }
            if (journalFile && !made.empty()) {
                journal::Journal journal(*journalFile, journal::Journal::Access::Write);
                for (const auto& [run, checks] : made) {
                    journal.recordChecks(run, checks);
                }
            }
            return true;
        },
        [finished = std::move(view.finished)](TaskResult<bool> done) {
            finished(done.value ? QString() : done.error);
        });
}

}  // namespace linkcaster::ui
