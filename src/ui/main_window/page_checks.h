#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <QString>

#include "journal/journal.h"
#include "submit/run_settings.h"
#include "ui/main_window/result_model.h"

class QObject;

namespace linkcaster::ui {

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
