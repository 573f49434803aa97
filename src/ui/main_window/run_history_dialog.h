#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "run/journaled_run.h"

class QPushButton;
class QTableWidget;

namespace linkcaster::ui {

// A run's state as the window words it, such as 已完成 for completed.
QString runStateText(journal::RunState state);
// A time the journal keeps (ISO 8601, UTC) in the user's local time, to the second.
QString localTimeText(const std::string& isoUtc);

// 运行记录: the runs of the journal, newest first, with their time, domain, mode, counts and
// state; the selected one can be shown, exported, resumed or have its failed rows sent again.
class RunHistoryDialog final : public QDialog {
    Q_OBJECT

  public:
    struct Actions {
        std::function<bool()> canStart;  // no run is going
        // Starts the run that sends `kind` of run `id` in the window.
        std::function<void(std::int64_t id, RecordedKind kind)> start;
        // Asks where to export to; empty when cancelled.
        std::function<QString(QWidget* parent)> chooseExportFile;
    };

    // Reads the runs of `journalFile`; a journal not made yet holds none. Throws what the
    // journal throws for a file it refuses.
    RunHistoryDialog(const std::optional<std::filesystem::path>& journalFile, Actions actions,
                     QWidget* parent);

  private:
    std::optional<std::int64_t> selectedRun() const;
    void updateButtons();
    void showRows();
    void exportRun();
    void startSelected(RecordedKind kind);
    // The selected run's rows as the journal knows them.
    std::vector<journal::JournalRow> rowsOf(std::int64_t id) const;

    const std::optional<std::filesystem::path> file_;
    const Actions actions_;
    std::vector<journal::RunSummary> runs_;  // newest first, as listed
    QTableWidget* list_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* retry_ = nullptr;
};

}  // namespace linkcaster::ui
