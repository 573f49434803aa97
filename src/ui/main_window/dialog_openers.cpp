#include "ui/main_window/dialog_openers.h"

#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QMessageBox>

#include "announce/site.h"
#include "submit/run_settings.h"
#include "submit/service_health.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/background_task.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/site_check_dialog.h"

namespace linkcaster::ui {

namespace {

template <typename Dialog>
void openOwned(Dialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace

void openRunHistory(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                    RunHistoryDialog::Actions actions) {
    openOwned(new RunHistoryDialog(journalFile, std::move(actions), window));
}

void openServices(QWidget* window, std::vector<std::filesystem::path> databasePlaces,
                  const std::optional<std::filesystem::path>& journalFile,
                  std::function<ExportTarget(QWidget* parent)> chooseExportFile) {
    const std::int64_t deadAfter = loadJournalRules().quarantineAfter.value_or(kDefaultDeadAfter);
    openOwned(new ServicesDialog(std::move(databasePlaces), journalFile, deadAfter,
                                 std::move(chooseExportFile), window));
}

void openSiteCheck(QWidget* window, const QString& typedDomain) {
    const RunSettings settings = loadRunSettings();
    const std::string domain = typedDomain.trimmed().toStdString();
    if (domain.empty() && settings.site.url.empty()) {
        QMessageBox prompt(
            QMessageBox::Information, QString::fromUtf8(kPromptCaption),
            QString::fromUtf8(kEmptyDomainPrompt.data(), qsizetype(kEmptyDomainPrompt.size())),
            QMessageBox::Ok, window);
        prompt.exec();
        return;
    }
    openOwned(new SiteCheckDialog(announce::resolveSite(settings.site, domain), settings, window));
}

QString cannotRetryText() {
    return QCoreApplication::translate(
        "linkcaster::ui::TFrm_Main",
        "The run history cannot be opened, so there are no failed rows to retry.");
}

void findLastRun(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                 std::function<void(std::optional<std::int64_t>)> use) {
    runOffUiThread<std::optional<std::int64_t>>(
        window,
        [journalFile](std::stop_token) -> std::optional<std::int64_t> {
            std::error_code error;
            if (!journalFile || !std::filesystem::exists(*journalFile, error)) {
                return std::nullopt;
            }
            return journal::Journal(*journalFile, journal::Journal::Access::Read).lastRun();
        },
        [window, use = std::move(use)](TaskResult<std::optional<std::int64_t>> found) {
            if (!found.value) {
                showApplicationError(window, cannotRetryText(), found.error);
                return;
            }
            runHandler(window, [&] { use(*found.value); });
        });
}

}  // namespace linkcaster::ui
