#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

#include "journal/journal.h"
#include "submit/service_health.h"

class QTableWidget;

namespace linkcaster {
class LinkDatabase;
}

namespace linkcaster::ui {

// A service's state as the window words it, such as 已失效 for dead.
QString serviceStateText(journal::ServiceState state);

// 服务状态: every service (template) of the link database with what the journal knows of it,
// as the tool's --services lists them; sortable by any column, and exportable.
class ServicesDialog final : public QDialog {
    Q_OBJECT

  public:
    // Reads `database` and the journal at `journalFile` (none yet: every service is new); a
    // service is dead after `deadAfter` dead runs in a row. Throws what either throws.
    ServicesDialog(LinkDatabase& database, const std::optional<std::filesystem::path>& journalFile,
                   std::int64_t deadAfter, std::function<QString(QWidget* parent)> chooseExportFile,
                   QWidget* parent);

  private:
    void exportServices();

    const std::function<QString(QWidget*)> chooseExportFile_;
    std::vector<ServiceEntry> services_;  // in the run's order
    QTableWidget* list_ = nullptr;
};

}  // namespace linkcaster::ui
