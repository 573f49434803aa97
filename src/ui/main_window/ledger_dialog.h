#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "ui/main_window/result_export.h"

class QPushButton;
class QTableWidget;

namespace linkcaster::ui {

class JournalStateLabel;

// 提交记录: the journal's ledger, what each endpoint was sent of each page and how it answered,
// as the tool's --ledger lists it; sortable by any column, and exportable.
class LedgerDialog final : public QDialog {
    Q_OBJECT

  public:
    // Reads the ledger of the journal at `journalFile` (none yet: nothing was sent) off the UI
    // thread, saying so meanwhile, and why when it cannot be read.
    LedgerDialog(const std::optional<std::filesystem::path>& journalFile,
                 std::function<ExportTarget(QWidget* parent)> chooseExportFile, QWidget* parent);

  private:
    void showEntries(std::vector<journal::LedgerRow> entries);
    void exportEntries();

    const std::function<ExportTarget(QWidget*)> chooseExportFile_;
    std::vector<journal::LedgerRow> entries_;  // by endpoint and page; none until read
    JournalStateLabel* state_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* export_ = nullptr;
};

// Opens 提交记录 over `window`, without blocking it, gone once closed.
void openLedger(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                std::function<ExportTarget(QWidget* parent)> chooseExportFile);

}  // namespace linkcaster::ui
