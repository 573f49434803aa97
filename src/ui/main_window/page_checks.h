#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <QString>

#include "journal/journal.h"
#include "run/journaled_run.h"
#include "run/run_service.h"
#include "submit/run_settings.h"
#include "ui/main_window/result_model.h"

class QObject;

namespace linkcaster::ui {

// A run whose success rows have their pages checked as they succeed (提交后自动验证): `send`
// gets the host to report to and the requests at once left to the run, the checks taking their
// share; the checks are kept in `journal` with the run's rows (none: not kept, and `warn` is told
// when they cannot be). A checker that cannot start fails the run before anything is sent.
JournaledResult sendWithPageChecks(
    const RunSettings& settings, RunHost& host, std::stop_token stop, journal::Journal* journal,
    const RunWarn& warn, const std::function<JournaledResult(RunHost& host, int inFlight)>& send);

// What 验证外链 hands back as it goes, on the UI thread.
struct ListCheckView {
    std::function<void(int row, journal::PageCheckRecord check)> checked;
    // Every page checked and the checks kept; `error` empty, or why the checks stopped or were
    // not kept.
    std::function<void(const QString& error)> finished;
};

// 验证外链: the pages of `pages` checked off the UI thread with the run settings' client, as many
// at once as `settings` sends requests, each check handed to `view` as it is made and, once all
// are, kept in the journal at `journalFile` with the run each row came from. Ends early, handing
// nothing more, once `context` is gone.
void checkListPages(QObject* context, std::vector<ResultModel::PageToCheck> pages,
                    const RunSettings& settings,
                    const std::optional<std::filesystem::path>& journalFile, ListCheckView view);

}  // namespace linkcaster::ui
