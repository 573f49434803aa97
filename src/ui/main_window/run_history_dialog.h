#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "run/journaled_run.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/result_export.h"

class QPushButton;
class QTableWidget;

namespace linkcaster::ui {
class FunnelChart;
class JournalStateLabel;
}  // namespace linkcaster::ui

namespace linkcaster::ui {

// A run's state as the window words it, such as 已完成 for completed.
QString runStateText(journal::RunState state);
// Why a dialog has no journal to read when the environment names no home for one.
QString noJournalText();

// 运行记录: the runs of the journal, newest first, with their time, domain, mode, counts and
// state; the selected one can be shown, exported, resumed or have its failed rows sent again,
// and when its pages were checked, its funnel is drawn below the list.
class RunHistoryDialog final : public QDialog {
    Q_OBJECT

  public:
    struct Actions {
        std::function<bool()> canStart;  // no run is going
        // Starts the run that sends `kind` of run `id` in the window.
        std::function<void(std::int64_t id, RecordedKind kind)> start;
        // Asks where to export to; empty when cancelled.
        std::function<ExportTarget(QWidget* parent)> chooseExportFile;
    };

    // Reads the runs of `journalFile` off the UI thread, saying so meanwhile; a journal not made
    // yet holds none, and one that cannot be read is said to be so in the dialog.
    RunHistoryDialog(const std::optional<std::filesystem::path>& journalFile, Actions actions,
                     QWidget* parent);

  private:
    void readRuns();
    void showRuns(std::vector<journal::RunSummary> runs);
    std::optional<std::int64_t> selectedRun() const;
    void updateButtons();
    // The selected run's funnel, read off the UI thread; shown only for a run whose pages were
    // checked.
    void showFunnel();
    void showRows();
    void showRowsView(std::int64_t id, std::vector<journal::JournalRow> rows);
    void exportRun();
    void startSelected(RecordedKind kind);
    // Reads run `id`'s rows off the UI thread and hands them to `use`; an error is shown instead.
    void readRows(std::int64_t id, std::function<void(std::vector<journal::JournalRow>)> use);

    const std::optional<std::filesystem::path> file_;
    const Actions actions_;
    std::vector<journal::RunSummary> runs_;  // newest first, as listed; none until read
    JournalStateLabel* state_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* retry_ = nullptr;
    FunnelChart* funnel_ = nullptr;
    std::int64_t funnelRun_ = 0;  // the run whose funnel is read or shown
};

}  // namespace linkcaster::ui
