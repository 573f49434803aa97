#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "submit/service_health.h"
#include "ui/main_window/result_export.h"

class QPushButton;
class QTableWidget;

namespace linkcaster::ui {

class JournalStateLabel;

// A service's state as the window words it, such as 已失效 for dead.
QString serviceStateText(journal::ServiceState state);
// The same, for a service not dead whose pages gave no link in each of its last `after`
// verified runs: 无用.
QString serviceStateText(journal::ServiceState state, const journal::ServiceValue& value,
                         std::int64_t after);

// What the list shows: the services, and what the checks of their pages say of each.
struct ServicesRead {
    std::vector<ServiceEntry> services;
    std::map<std::string, journal::ServiceValue> values;  // by template text
};

// 服务状态: every service (template) of the link database with what the journal knows of it,
// as the tool's --services lists them; sortable by any column, and exportable. Once some run's
// pages were checked, each service's value follows: runs verified, the newest link state and
// the followed rate.
class ServicesDialog final : public QDialog {
    Q_OBJECT

  public:
    // Reads the link database at `databasePlaces` and the journal at `journalFile` (none yet:
    // every service is new) off the UI thread, saying so meanwhile, and why when either cannot
    // be read; a service is dead after `deadAfter` dead runs in a row.
    ServicesDialog(std::vector<std::filesystem::path> databasePlaces,
                   const std::optional<std::filesystem::path>& journalFile, std::int64_t deadAfter,
                   std::function<ExportTarget(QWidget* parent)> chooseExportFile, QWidget* parent);

  private:
    void showServices(ServicesRead read);
    // The value columns after the others, for a list where some service was verified.
    void showValues(int row, const journal::ServiceValue& value);
    void exportServices();

    const std::function<ExportTarget(QWidget*)> chooseExportFile_;
    const std::int64_t deadAfter_;
    std::vector<ServiceEntry> services_;                   // in the run's order; none until read
    std::map<std::string, journal::ServiceValue> values_;  // by template text
    JournalStateLabel* state_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* export_ = nullptr;
};

}  // namespace linkcaster::ui
