#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "ui/main_window/run_history_dialog.h"

class QWidget;

namespace linkcaster::ui {

// The main window's dialogs, each opened over `window` without blocking it and gone once closed.

// 运行记录 of the journal at `journalFile`.
void openRunHistory(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                    RunHistoryDialog::Actions actions);

// 服务状态 of the link database at `databasePlaces`, dead after as many dead runs as the run
// settings say.
void openServices(QWidget* window, std::vector<std::filesystem::path> databasePlaces,
                  const std::optional<std::filesystem::path>& journalFile,
                  std::function<ExportTarget(QWidget* parent)> chooseExportFile);

// 站点检查 of the site the run settings name, else of `typedDomain`; with neither, the prompt
// for a domain instead.
void openSiteCheck(QWidget* window, const QString& typedDomain);

// Why 重试失败项 cannot go on when the journal cannot be opened.
QString cannotRetryText();

// Looks up the journal's newest run off the UI thread and hands it to `use` on `window`'s
// thread: none when there is no journal yet, or no run in it. A journal that cannot be read is
// said so in the error box, and `use` is not called.
void findLastRun(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                 std::function<void(std::optional<std::int64_t>)> use);

}  // namespace linkcaster::ui
