#include "ui/main_window/U_Main.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QUrl>

#include "announce/registry.h"
#include "announce/site.h"
#include "run/site_warnings.h"
#include "run/verifying_host.h"
#include "submit/modern/site_check.h"
#include "submit/substitution.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/browser_pane.h"
#include "ui/main_window/control_layout.h"
#include "ui/main_window/dialog_folder.h"
#include "ui/main_window/dialog_openers.h"
#include "ui/main_window/domain_box.h"
#include "ui/main_window/file_type_names.h"
#include "ui/main_window/ledger_dialog.h"
#include "ui/main_window/list_control.h"
#include "ui/main_window/list_page_checks.h"
#include "ui/main_window/page_checks.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/result_list_menu.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/settings_dialog.h"
#include "ui/main_window/site_check_dialog.h"
#include "ui/main_window/window_placement.h"

namespace linkcaster::ui {

TFrm_Main* Frm_Main = nullptr;

namespace {

constexpr int kGroupHeight = 89;
// How often the worker, waiting for the user's answer, looks whether the window is closing.
constexpr std::chrono::milliseconds kAnswerPoll{20};
constexpr int kPaneHeight = 111;

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TFrm_Main::TFrm_Main(MainWindowSettings settings, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | heldSizeFrameHint()),
      settings_(std::move(settings)),
      con1(settings_.databasePlaces),
      qry1(con1) {
    buildControls();
    runHandler(this, [this] { FormCreate(); });
}

TFrm_Main::~TFrm_Main() {
    // The worker's waits end at the stop; nothing of it may outlive the controls it reports to.
    worker_ = {};
    if (Frm_Main == this) {
        Frm_Main = nullptr;
    }
}

template <typename Sender, typename Signal>
void TFrm_Main::connectHandler(Sender* sender, Signal signal, void (TFrm_Main::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { runHandler(this, [this, handler] { (this->*handler)(); }); });
}

void TFrm_Main::buildControls() {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/linkcaster/linkcaster.png")));
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(kClientSize);
    const int width = kClientSize.width();
    const int listTop = kGroupHeight;
    const int paneTop = kClientSize.height() - kStatusBarHeight - kPaneHeight;

    // The client area above the status bar holds the three bands at fixed places.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    status_ = addStatusPanels(this, settings_.makerSite.siteAddress());
    buildDomainBox(client);

    results_ = new ResultModel(this);
    lv1 = place(new QTableView(client), "lv1", {0, listTop, width, paneTop - listTop});
    new ListControl(lv1, results_,
                    {
                        .popUp =
                            [this](const QModelIndex& cell, const QPoint& at) {
                                runHandler(this, [&] { lv1ContextPopup(cell, at); });
                            },
                        .doubleClick = [this] { lv1DblClick(); },
                    });
    pm1 = new ResultListMenu(this);
    pageChecks_ = new ListPageChecks(
        results_, domain_, settings_.journalFile,
        {
            .failed = [this](const QString& error) { showApplicationError(this, error); },
            .notKept = [this](const QString& error) { showJournalWarning(error); },
        },
        this);

    wb1 = place(makeBrowserPane(client), "wb1", {0, paneTop, width, kPaneHeight});

    // Measured once every control is there: a label's polish reaches the window's event filter.
    for (QLabel* label : {lbl1, lbl2, lbl3, lbl4}) {
        narrowToFit(label, label->width());
    }
    showNextRunMode();
    fitStatusPanels(status_);

    setTabOrder(edt1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, lv1);
    setTabOrder(lv1, wb1);
    edt1->setFocus();
    // Every control at its place from the start, not only once the window is first shown.
    layout()->activate();
    connectControls();
}

void TFrm_Main::buildDomainBox(QWidget* client) {
    const DomainBox box =
        addDomainBox(client, kClientSize.width(), kGroupHeight, settings_.makerSite.host);
    grp1 = box.grp1;
    lbl1 = box.lbl1;
    edt1 = box.edt1;
    Button1 = box.Button1;
    lbl2 = box.lbl2;
    Button2 = box.Button2;
    lbl3 = box.lbl3;
    lbl4 = box.lbl4;
    lblMode = box.lblMode;
    // The update link opens its page on a click let go over it.
    lbl3->installEventFilter(this);
}

void TFrm_Main::connectControls() {
    connectHandler(Button1, &QPushButton::clicked, &TFrm_Main::Button1Click);
    connectHandler(Button2, &QPushButton::clicked, &TFrm_Main::Button2Click);
    connect(edt1, &QLineEdit::textChanged, this,
            [this](const QString& text) { domain_.set(text); });
    // A double click tells the user nothing of what goes wrong, and neither does this.
    connect(pm1->open, &QAction::triggered, this, [this] { lv1DblClick(); });
    const std::pair<QAction*, void (TFrm_Main::*)()> menuHandlers[] = {
        {pm1->copy, &TFrm_Main::mnuCopyClick},
        {pm1->exportRows, &TFrm_Main::mnuExportClick},
        {pm1->clear, &TFrm_Main::mnuClearClick},
        {pm1->retry, &TFrm_Main::mnuRetryClick},
        {pm1->verify, &TFrm_Main::mnuVerifyClick},
        {pm1->history, &TFrm_Main::mnuHistoryClick},
        {pm1->services, &TFrm_Main::mnuServicesClick},
        {pm1->ledger, &TFrm_Main::mnuLedgerClick},
        {pm1->settings, &TFrm_Main::mnuSettingsClick},
        {pm1->siteCheck, &TFrm_Main::mnuSiteCheckClick},
    };
    for (const auto& [action, handler] : menuHandlers) {
        connectHandler(action, &QAction::triggered, handler);
    }
}

void TFrm_Main::FormCreate() {
    con1.open();
}

void TFrm_Main::FormShow() {
    loadBrowserPane(wb1, QUrl(settings_.makerSite.embeddedPageAddress()));
}

void TFrm_Main::FormResize() {
    // The frame may offer to maximise or stretch the window; it springs back at once.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    }
    if (size() != kClientSize) {
        resize(kClientSize);
    }
}

void TFrm_Main::FormClose() {
    worker_.request_stop();
    for (const QPointer<QMessageBox>& message : std::as_const(completionMessages_)) {
        if (message) {
            message->close();
        }
    }
    completionMessages_.clear();
}

void TFrm_Main::Button1Click() {
    if (edt1->text().isEmpty()) {
        QMessageBox prompt(
            QMessageBox::Information, QString::fromUtf8(kPromptCaption),
            QString::fromUtf8(kEmptyDomainPrompt.data(), qsizetype(kEmptyDomainPrompt.size())),
            QMessageBox::Ok, this);
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.exec();
        return;
    }
    if (const auto problem = domainProblem(edt1->text().toStdString())) {
        QMessageBox prompt(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                           chineseText(*problem), QMessageBox::Ok, this);
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.exec();
        return;
    }
    startRun();
}

void TFrm_Main::Button2Click() {
    openWebAddress(settings_.makerSite.helpAddress());
}

void TFrm_Main::lbl3Click() {
    openWebAddress(settings_.makerSite.updateCheckAddress());
}

QString TFrm_Main::selectedAddress() const {
    const QModelIndexList selected = lv1->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return {};
    }
    return results_->index(selected.first().row(), ResultModel::kAddressColumn).data().toString();
}

void TFrm_Main::lv1DblClick() {
    try {
        const QString address = selectedAddress();
        if (!address.isEmpty() && !announce::parseTarget(address.toStdString()).isGet()) {
            showNotAPage(address);
            return;
        }
        if (!address.isEmpty()) {
            openWebAddress(address);
        }
    } catch (...) {
        // Whatever goes wrong with a double click, the user is told nothing.
    }
}

void TFrm_Main::lv1ContextPopup(const QModelIndex& cell, const QPoint& at) {
    // As in a list control, the menu is about the row it was opened on, which it selects.
    if (cell.isValid()) {
        lv1->selectRow(cell.row());
    } else {
        lv1->clearSelection();
    }
    // Only one run at a time: the submit button is off while one goes.
    pm1->popUpFor(lv1->viewport()->mapToGlobal(at), cell.isValid(), results_->rowCount() > 0,
                  !Button1->isEnabled(), pageChecks_->verifying());
}

void TFrm_Main::mnuCopyClick() {
    const QString address = selectedAddress();
    if (!address.isEmpty()) {
        QApplication::clipboard()->setText(address);
    }
}

void TFrm_Main::mnuSettingsClick() {
    // Saved on OK; a run takes them when it starts.
    auto* dialog = new RunSettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connectHandler(dialog, &QDialog::accepted, &TFrm_Main::showNextRunMode);
    dialog->open();
}

ExportTarget askExportFile(QWidget* parent) {
    // The type names before any folder is read, or those read first keep Qt's English.
    QFileDialog dialog(parent);
    FileTypeNames types;
    dialog.setIconProvider(&types);
    dialog.setWindowTitle(TFrm_Main::tr("Export results"));
    dialog.setDirectory(dialogStartFolder());
    dialog.setNameFilter(exportFileFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString file = dialog.selectedFiles().constFirst();
    rememberDialogFolder(file);
    return exportTargetFor(file, dialog.selectedNameFilter());
}

void TFrm_Main::mnuExportClick() {
    const ExportTarget target = settings_.chooseExportFile(this);
    if (target.file.isEmpty()) {
        return;
    }
    const std::vector<ResultRow> rows = results_->resultRows();
    exportRows(rows, target.path(), target.chosenFormat(),
               listReportTitle(rows.size(), results_->runTags()));
}

void TFrm_Main::mnuClearClick() {
    results_->clear();
    // A look at the pages under way no longer has its rows to show.
    pageChecks_->listCleared();
    // The progress was of the rows just cleared.
    showProgress(QString());
}

void TFrm_Main::showNotAPage(const QString& address) {
    const QString kind = address.left(address.indexOf(QLatin1Char(':')) + 1);
    auto* message = new QMessageBox(
        QMessageBox::Information, QString::fromUtf8(kPromptCaption),
        tr("This row announces the site to a service (%1); it is no page a browser can open.")
            .arg(kind),
        QMessageBox::Ok, this);
    message->setObjectName(QStringLiteral("notAPage"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::NonModal);
    message->show();
}

void TFrm_Main::mnuRetryClick() {
    if (const std::int64_t last = lastRun_; last != 0) {
        startRecordedRun(last, RecordedKind::RetryFailed);
        return;
    }
    // No run made here yet: the journal's newest, which the tool may have made.
    findLastRun(this, settings_.journalFile, [this](std::optional<std::int64_t> id) {
        if (!id) {
            QMessageBox none(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                             tr("No run has been recorded yet."), QMessageBox::Ok, this);
            none.exec();
            return;
        }
        startRecordedRun(*id, RecordedKind::RetryFailed);
    });
}

void TFrm_Main::mnuVerifyClick() {
    pageChecks_->verifyList();
}

void TFrm_Main::mnuHistoryClick() {
    openRunHistory(this, settings_.journalFile,
                   {
                       .canStart = [this] { return Button1->isEnabled(); },
                       .start =
                           [this](std::int64_t id, RecordedKind kind) {
                               runHandler(this, [&] { startRecordedRun(id, kind); });
                           },
                       .chooseExportFile = settings_.chooseExportFile,
                   });
}

void TFrm_Main::mnuSiteCheckClick() {
    openSiteCheck(this, edt1->text());
}

void TFrm_Main::mnuServicesClick() {
    openServices(this, con1.places(), settings_.journalFile, settings_.chooseExportFile);
}

void TFrm_Main::mnuLedgerClick() {
    openLedger(this, settings_.journalFile, settings_.chooseExportFile);
}

RunWarn TFrm_Main::runWarn(WindowRunHost& host) {
    return [this, &host](const RunWarning& warning) {
        if (warning.kind == RunWarning::Kind::JournalUnavailable) {
            host.warn(warning.message);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, warning] { runHandler(this, [&] { showRunWarning(warning); }); },
            Qt::QueuedConnection);
    };
}

void TFrm_Main::startRun() {
    const JournalRules rules = loadJournalRules();
    const NewRun run{
        .settings = loadRunSettings(),
        .deadAfter = rules.quarantineAfter,
        .cooldown = rules.cooldown,
        .makeOptions = settings_.makeRunOptions,
    };
    launchRun(run.settings.mode, [this, run](WindowRunHost& host, std::stop_token stop) {
        const std::string domain = domain_.get();
        if (!siteAllowsRun(run.settings, domain, stop)) {
            return RunResult{RunEnd::Stopped, {}};
        }
        const RunWarn warn = runWarn(host);
        const auto journal =
            openRunJournal(settings_.journalFile, warn, ForeignJournal::Warn, stop);
        const auto send = [&](RunHost& shown, const RunSettings& settings) {
            NewRun sent = run;
            sent.settings = settings;
            return runNew(con1, qry1, shown, stop, sent, domain_.get(), journal.get(), warn);
        };
        const JournaledResult result = verifyAfterSubmit_
                                           ? sendWithPageChecks(run.settings, host, stop, send).sent
                                           : send(host, run.settings);
        runTag_ = {result.run.value_or(0), domain};
        if (result.run) {
            lastRun_ = *result.run;
        }
        return result.result;
    });
}

bool TFrm_Main::siteAllowsRun(const RunSettings& settings, const std::string& domain,
                              std::stop_token stop) {
    // Only a site the user named is looked at, and only for a run that announces it.
    if (settings.mode != EngineMode::Modern || settings.site.url.empty()) {
        return true;
    }
    const announce::Site site = announce::resolveSite(settings.site, domain);
    std::vector<IndexingBlock> blocks;
    try {
        if (!hasAnnounceTemplates(con1)) {
            return true;
        }
        blocks = indexingBlocks(checkSite(site, settings, stop), site);
    } catch (const std::exception&) {
        // A check that cannot be made forbids nothing: the run then says what is wrong with the
        // link database, and the rows what their services answer.
        return true;
    }
    if (blocks.empty() || stop.stop_requested()) {
        return !stop.stop_requested();
    }
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, blocks, answer] {
            askBeforeAnnouncing(this, blocks, [answer](bool yes) { answer->set_value(yes); });
        },
        Qt::QueuedConnection);
    // A window closed meanwhile stops the run; the box goes with the window.
    while (answered.wait_for(kAnswerPoll) != std::future_status::ready) {
        if (stop.stop_requested()) {
            return false;
        }
    }
    return answered.get();
}

void TFrm_Main::startRecordedRun(std::int64_t id, RecordedKind kind) {
    if (!Button1->isEnabled()) {
        return;  // a run is going
    }
    if (!settings_.journalFile) {
        throw std::runtime_error(
            tr("There is no journal: the environment names no home for it.").toStdString());
    }
    // The journal is opened and read on the worker, not here.
    launchRun(std::nullopt, [this, file = *settings_.journalFile, id, kind](WindowRunHost& host,
                                                                            std::stop_token stop) {
        return runRecordedOnWorker(file, id, kind, host, stop);
    });
}

RunResult TFrm_Main::runRecordedOnWorker(const std::filesystem::path& file, std::int64_t id,
                                         RecordedKind kind, WindowRunHost& host,
                                         std::stop_token stop) {
    const RunWarn warn = runWarn(host);
    std::optional<journal::Journal> opened;
    try {
        opened.emplace(file, journal::Journal::Access::Write, upgradeWarn(warn), stop);
    } catch (const std::exception& e) {
        if (stop.stop_requested()) {
            return {RunEnd::Stopped, {}};  // closed while another program upgraded the journal
        }
        // Said as the history says it, the journal's own words as the detail.
        QMetaObject::invokeMethod(
            this,
            [this, kind, detail = utf8(e.what())] {
                showApplicationError(this,
                                     kind == RecordedKind::RetryFailed
                                         ? cannotRetryText()
                                         : tr("The run history cannot be opened, so the run "
                                              "cannot be resumed."),
                                     detail);
            },
            Qt::QueuedConnection);
        return {RunEnd::Stopped, {}};
    }
    journal::Journal& journal = *opened;
    try {
        RecordedRun run = prepareRecorded(journal, id, kind, warn);
        if (kind == RecordedKind::RetryFailed && run.targets.empty()) {
            QMetaObject::invokeMethod(
                this, [this, id] { runHandler(this, [&] { showNoFailedRows(id); }); },
                Qt::QueuedConnection);
            return {RunEnd::Stopped, {}};
        }
        const EngineMode mode = settings_.makeRunOptions(run.settings, {}).mode;
        QMetaObject::invokeMethod(
            this, [this, mode] { showRunMode(mode); }, Qt::QueuedConnection);
        const std::string domain = run.summary.info.domain;
        const RunSettings settings = run.settings;
        const auto send = [&](RunHost& shown, const RunSettings& sending) {
            run.settings = sending;
            return sendRecorded(journal, std::move(run), shown, stop, settings_.makeRunOptions,
                                warn);
        };
        const JournaledResult result = verifyAfterSubmit_
                                           ? sendWithPageChecks(settings, host, stop, send).sent
                                           : send(host, settings);
        runTag_ = {result.run.value_or(0), domain};
        if (result.run) {
            lastRun_ = *result.run;
        }
        return result.result;
    } catch (const std::exception& e) {
        // What cannot be sent ends the run before anything is, with its error.
        return {RunEnd::Failed, e.what()};
    }
}

void TFrm_Main::launchRun(
    std::optional<EngineMode> mode,
    std::function<RunResult(WindowRunHost& host, std::stop_token stop)> body) {
    if (mode) {
        showRunMode(*mode);
    }
    // Disabled until the run has closed the query, so two runs never share it.
    Button1->setEnabled(false);
    runFirstRow_ = results_->rowCount();
    runTag_ = {};
    verifyAfterSubmit_ = loadVerifyAfterSubmit();
    RunView view{
        .appendRows =
            [this](std::vector<ResultRow> rows) {
                runHandler(this, [&] { pageChecks_->appendRunRows(std::move(rows)); });
            },
        .setProgress =
            [this](const std::string& text) {
                runHandler(this, [&] { showProgress(utf8(text)); });
            },
        .finish = [this](const RunResult& result) { runHandler(this, [&] { finishRun(result); }); },
        .warn =
            [this](const std::string& message) {
                runHandler(this, [&] { showJournalWarning(utf8(message)); });
            },
    };
    try {
        worker_ = std::jthread(
            [this, view = std::move(view), body = std::move(body)](std::stop_token stop) {
                WindowRunHost host(domain_, this, view, stop);
                host.finish(body(host, stop));
            });
    } catch (const std::system_error&) {
        Button1->setEnabled(true);
        QMessageBox failed(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                           QStringLiteral("error"), QMessageBox::Ok, this);
        failed.exec();
    }
}

void TFrm_Main::showJournalWarning(const QString& detail) {
    // Once a window: a journal that cannot be written usually stays so, and runs go on anyway.
    if (std::exchange(journalWarned_, true)) {
        return;
    }
    // The core's own words, in English, only as the detail a user may open.
    auto* message = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(kPromptCaption),
        tr("The run history cannot be saved, so runs go on without being recorded."),
        QMessageBox::Ok, this);
    message->setDetailedText(detail);
    message->setObjectName(QStringLiteral("journalWarning"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::NonModal);
    message->show();
}

void TFrm_Main::showRunWarning(const RunWarning& warning) {
    // Each time: it is about the run the user just asked for.
    const bool upgrading = warning.kind == RunWarning::Kind::JournalUpgrading;
    auto* message = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(kPromptCaption),
        upgrading ? tr("The run history is being upgraded by another run; this run waits for it.")
                  : tr("This run was not fully recorded: only the addresses it recorded are sent."),
        QMessageBox::Ok, this);
    if (!upgrading) {
        message->setDetailedText(utf8(warning.message));
    }
    message->setObjectName(QStringLiteral("runWarning"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::NonModal);
    message->show();
}

void TFrm_Main::showNoFailedRows(std::int64_t id) {
    QMessageBox none(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                     tr("Run %1 has no failed rows.").arg(id), QMessageBox::Ok, this);
    none.exec();
}

QString TFrm_Main::modeText(EngineMode mode) {
    return tr("Mode: %1").arg(runModeText(mode));
}

void TFrm_Main::showNextRunMode() {
    const EngineMode mode = settings_.makeRunOptions(loadRunSettings(), {}).mode;
    // Back to the box's font first: another mode's name may need no narrowing.
    lblMode->setFont(grp1->font());
    lblMode->setText(modeText(mode));
    narrowToFit(lblMode, lblMode->width());
}

void TFrm_Main::showRunMode(EngineMode mode) {
    // Told by the panel's tooltip and to screen readers, so the panel's text is the progress alone;
    // it stays after the run, as the rows in the list are of that mode.
    const QString text = modeText(mode);
    status_.progress->setToolTip(text);
    status_.progress->setAccessibleDescription(text);
}

void TFrm_Main::showProgress(const QString& text) {
    showProgressText(status_, text);
}

void TFrm_Main::finishRun(const RunResult& result) {
    Button1->setEnabled(true);
    results_->tagRowsFrom(runFirstRow_, runTag_);
    pageChecks_->rowsTagged(runFirstRow_);
    switch (result.end) {
        case RunEnd::Completed: {
            // Owned by no window and modal to nothing: the user may go on while it is up.
            auto* message =
                new QMessageBox(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                                utf8(kCompletionMessage), QMessageBox::Ok);
            message->setObjectName(QStringLiteral("completionMessage"));
            message->setAttribute(Qt::WA_DeleteOnClose);
            message->setWindowModality(Qt::NonModal);
            completionMessages_.removeAll(nullptr);
            completionMessages_.append(message);
            const bool away = !isActiveWindow();
            message->show();
            if (away) {
                notifyCompletion();
            }
            break;
        }
        case RunEnd::Failed:
            showApplicationError(this, utf8(result.error));
            break;
        case RunEnd::Stopped:
            break;
    }
}

void TFrm_Main::notifyCompletion() {
    const ResultModel::Counts counts = results_->countsFrom(runFirstRow_);
    const QString message = tr("Run completed: %1 succeeded, %2 failed, %3 skipped.")
                                .arg(counts.succeeded)
                                .arg(counts.failed)
                                .arg(counts.skipped);
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (settings_.notifyDesktop) {
        settings_.notifyDesktop(title, message);
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(title);
    }
    tray_->show();
    tray_->showMessage(title, message, QSystemTrayIcon::Information);
}

void TFrm_Main::showEvent(QShowEvent* event) {
    // Only the first showing; restoring from the task bar is no new one.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        runHandler(this, [this] { FormShow(); });
        placer_.placeOnFirstShow();
    }
    QMainWindow::showEvent(event);
}

void TFrm_Main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    runHandler(this, [this] { FormResize(); });
}

void TFrm_Main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        runHandler(this, [this] { FormResize(); });
    }
}

void TFrm_Main::closeEvent(QCloseEvent* event) {
    runHandler(this, [this] { FormClose(); });
    event->accept();
}

bool TFrm_Main::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl3 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            lbl3->rect().contains(mouse->position().toPoint())) {
            runHandler(this, [this] { lbl3Click(); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace linkcaster::ui
