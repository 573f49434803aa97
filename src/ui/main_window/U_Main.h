#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "db/link_database.h"
#include "db/template_query.h"
#include "journal/location.h"
#include "run/journaled_run.h"
#include "run/run_options.h"
#include "run/run_service.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"
#include "ui/main_window/desktop_placer.h"
#include "ui/main_window/outbound_links.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/status_panels.h"
#include "ui/main_window/window_run_host.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSystemTrayIcon;
class QTableView;

namespace linkcaster::ui {

class ListPageChecks;
class ResultListMenu;

// The client area never changes size; with a Windows frame the window is 455 x 516 outside.
inline constexpr QSize kClientSize{447, 482};
inline constexpr QSize kOuterSize{455, 516};

// Asks with a save-file dialog where to export the result list to, and in which format; an empty
// file when cancelled.
ExportTarget askExportFile(QWidget* parent);

struct MainWindowSettings {
    MakerSite makerSite;
    std::vector<std::filesystem::path> databasePlaces;
    // Makes each run's options from the run settings saved when it starts (the program passes
    // runOptionsWith).
    std::function<RunOptions(const RunSettings&, AnnounceContext)> makeRunOptions = runOptionsWith;
    // Asks where to export the list to; empty when the user cancels (the program asks with a
    // file dialog).
    std::function<ExportTarget(QWidget* parent)> chooseExportFile = askExportFile;
    // The journal runs are recorded in, the tool's by default; none when the environment names
    // no home for it.
    std::optional<std::filesystem::path> journalFile = journal::defaultJournalFile();
    // Tells the desktop (title, message) that a run completed while the window was not active;
    // none: the system tray's notification.
    std::function<void(const QString& title, const QString& message)> notifyDesktop{};
};

// The main window. Its behaviour lies in its handlers, named after the control and the event.
class TFrm_Main final : public QMainWindow {
    Q_OBJECT

  public:
    // Opens the link database on the way (FormCreate); a failure there is shown in the error box
    // and the window comes up all the same. Throws only when the window itself cannot be built.
    explicit TFrm_Main(MainWindowSettings settings, QWidget* parent = nullptr);
    ~TFrm_Main() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    // grp1: the domain box, its labels and the two buttons.
    void buildDomainBox(QWidget* client);
    void connectControls();
    // Connects `signal` of `sender` to `handler`, run as the window runs every handler: an error
    // it throws is shown to the user.
    template <typename Sender, typename Signal>
    void connectHandler(Sender* sender, Signal signal, void (TFrm_Main::*handler)());

    void Button1Click();
    void Button2Click();
    void lbl3Click();
    void lv1DblClick();
    // The menu of the row `cell` (none when invalid), popped up at `at` in lv1's viewport.
    void lv1ContextPopup(const QModelIndex& cell, const QPoint& at);
    void mnuCopyClick();
    void mnuSettingsClick();
    void mnuExportClick();
    void mnuClearClick();
    // Says why a row of an announce kind opens no page in the browser.
    void showNotAPage(const QString& address);
    void mnuRetryClick();
    // 验证外链: the pages of the list's success rows checked in the background, each row's
    // status cell showing what its check found as it comes.
    void mnuVerifyClick();
    void mnuHistoryClick();
    void mnuServicesClick();
    void mnuLedgerClick();
    void mnuSiteCheckClick();
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();

    // The address of the selected row, or an empty text.
    QString selectedAddress() const;
    void startRun();
    // On the worker, before a modern run with announce rows: the site the user named is looked
    // at, and when it forbids indexing the user is asked; false when they cancel or the window
    // closes meanwhile.
    bool siteAllowsRun(const RunSettings& settings, const std::string& domain,
                       std::stop_token stop);
    // A run of the recorded addresses that `kind` sends of run `id` of the journal.
    void startRecordedRun(std::int64_t id, RecordedKind kind);
    // The worker's part of startRecordedRun: the journal at `file` read and the run sent.
    RunResult runRecordedOnWorker(const std::filesystem::path& file, std::int64_t id,
                                  RecordedKind kind, WindowRunHost& host, std::stop_token stop);
    // Starts `body` on the worker, in `mode` (none: the body shows it once it knows it); its result
    // ends the run.
    void launchRun(std::optional<EngineMode> mode,
                   std::function<RunResult(WindowRunHost& host, std::stop_token stop)> body);
    // Says once that the journal cannot record runs, and why; the runs go on.
    void showJournalWarning(const QString& detail);
    // The run service's warnings as the window shows them, from the worker: the journal's
    // through the run's host, in the run's order; a partly recorded run's at once.
    RunWarn runWarn(WindowRunHost& host);
    // Says what the run service warns of beside the journal (a partly recorded run), each time.
    void showRunWarning(const RunWarning& warning);
    // A retry of run `id` finds nothing to send.
    void showNoFailedRows(std::int64_t id);
    void finishRun(const RunResult& result);
    // A run completed while the window is not active: the desktop is told, with the counts,
    // beside the completion message.
    void notifyCompletion();
    // "运行方式:" and the mode's name.
    static QString modeText(EngineMode mode);
    // The mode the next run takes, as the run settings say, below the submit button.
    void showNextRunMode();
    // The mode of the run going, on the third status panel.
    void showRunMode(EngineMode mode);
    // The run's progress in the third status panel, narrowed to fit like the fixed texts.
    void showProgress(const QString& text);

    const MainWindowSettings settings_;

    StatusPanels status_;  // stat1
    QGroupBox* grp1 = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edt1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* lbl2 = nullptr;
    QTableView* lv1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* lbl3 = nullptr;
    QWidget* wb1 = nullptr;  // the browser pane (browser_pane.h)
    LinkDatabase con1;
    TemplateQuery qry1;
    QLabel* lbl4 = nullptr;
    QLabel* lblMode = nullptr;
    ResultListMenu* pm1 = nullptr;  // lv1's menu
    ResultModel* results_ = nullptr;
    DomainMirror domain_;
    bool shown_ = false;
    // With a Windows frame assumed until the real one is known.
    DesktopPlacer placer_{this, kOuterSize};
    QList<QPointer<QMessageBox>> completionMessages_;
    // The journal's id of the last run the window made; 0 while it has made none.
    std::atomic<std::int64_t> lastRun_{0};
    bool journalWarned_ = false;
    int runFirstRow_ = 0;  // where the list's rows of the run going begin
    // What the run going was recorded as and for: written by its worker before the run's last
    // report, read when that report comes.
    ResultModel::RunTag runTag_;
    bool verifyAfterSubmit_ = false;  // 提交后自动验证, as it was when the run going started
    ListPageChecks* pageChecks_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;  // made for the first notification
    // The worker handle. Last, so that it is stopped and joined before anything it uses goes.
    std::jthread worker_;
};

// The program's one main window, while it exists.
extern TFrm_Main* Frm_Main;

}  // namespace linkcaster::ui
