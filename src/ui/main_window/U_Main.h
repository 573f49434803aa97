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
#include <QTimer>

#include "db/link_database.h"
#include "db/template_query.h"
#include "journal/location.h"
#include "run/journaled_run.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"
#include "ui/main_window/outbound_links.h"
#include "ui/main_window/window_run_host.h"

class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QStatusBar;
class QTableView;

namespace linkcaster::ui {

class ResultModel;

// The client area never changes size; with a Windows frame the window is 455 x 516 outside.
inline constexpr QSize kClientSize{447, 482};
inline constexpr QSize kOuterSize{455, 516};

// Asks with a save-file dialog where to export the result list to; empty when cancelled.
QString askExportFile(QWidget* parent);

struct MainWindowSettings {
    MakerSite makerSite;
    std::vector<std::filesystem::path> databasePlaces;
    // Makes each run's options from the run settings saved when it starts (the program passes
    // runOptionsWith).
    std::function<RunOptions(const RunSettings&, AnnounceContext)> makeRunOptions = runOptionsWith;
    // Asks where to export the list to; empty when the user cancels (the program asks with a
    // file dialog).
    std::function<QString(QWidget* parent)> chooseExportFile = askExportFile;
    // The journal runs are recorded in, the tool's by default; none when the environment names
    // no home for it.
    std::optional<std::filesystem::path> journalFile = journal::defaultJournalFile();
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
    // Moves the window to the centre of the desktop by its frame, or by an assumed Windows frame
    // while the real one is unknown. True when it already sits there, framed.
    bool placeOnDesktop();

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
    void mnuRetryClick();
    void mnuHistoryClick();
    void mnuServicesClick();
    void mnuSiteCheckClick();
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormClose();

    // The address of the selected row, or an empty text.
    QString selectedAddress() const;
    void startRun();
    // A run of the recorded addresses that `kind` sends of run `id` of the journal.
    void startRecordedRun(std::int64_t id, RecordedKind kind);
    // Starts `body` on the worker, in `mode`; its result ends the run.
    void launchRun(EngineMode mode,
                   std::function<RunResult(WindowRunHost& host, std::stop_token stop)> body);
    // Says once that the journal cannot record runs, and why; the runs go on.
    void showJournalWarning(const QString& detail);
    void finishRun(const RunResult& result);
    // "运行方式:" and the mode's name.
    static QString modeText(EngineMode mode);
    // The mode the next run takes, as the run settings say, below the submit button.
    void showNextRunMode();
    // The mode of the run going, on the third status panel.
    void showRunMode(EngineMode mode);
    // The run's progress in the third status panel, narrowed to fit like the fixed texts.
    void showProgress(const QString& text);

    const MainWindowSettings settings_;

    QStatusBar* stat1 = nullptr;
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
    // lv1's menu: copy and open the row's address, and the run settings.
    QMenu* pm1 = nullptr;
    QAction* mnuCopy = nullptr;
    QAction* mnuOpen = nullptr;  // as a double click
    QAction* mnuSettings = nullptr;
    QAction* mnuExport = nullptr;     // the rows in the list, to a CSV or JSON file
    QAction* mnuClear = nullptr;      // empties the list
    QAction* mnuRetry = nullptr;      // the last run's failed rows, in a new run
    QAction* mnuHistory = nullptr;    // the journal's runs
    QAction* mnuServices = nullptr;   // the services' health
    QAction* mnuSiteCheck = nullptr;  // looks at the user's own site, sends nothing to services

    ResultModel* results_ = nullptr;
    QLabel* progressPanel_ = nullptr;
    DomainMirror domain_;
    bool shown_ = false;
    // Places the window again until it sits centred by its real frame, for a while after showing.
    QTimer framePoll_;
    int framePolls_ = 0;
    int placedPolls_ = 0;
    QList<QPointer<QMessageBox>> completionMessages_;
    // The journal's id of the last run the window made; 0 while it has made none.
    std::atomic<std::int64_t> lastRun_{0};
    bool journalWarned_ = false;
    // The worker handle. Last, so that it is stopped and joined before anything it uses goes.
    std::jthread worker_;
};

// The program's one main window, while it exists.
extern TFrm_Main* Frm_Main;

}  // namespace linkcaster::ui
