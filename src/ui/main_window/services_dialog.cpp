#include "ui/main_window/services_dialog.h"

#include <system_error>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "db/link_database.h"
#include "formats/journal_tables.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/background_task.h"
#include "ui/main_window/journal_state_label.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/run_history_dialog.h"

namespace linkcaster::ui {

namespace {

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where a list row's service is in services_, whatever the row's place after sorting.
constexpr int kEntryRole = Qt::UserRole + 1;

QTableWidgetItem* textItem(const QString& text) {
    return new QTableWidgetItem(text);
}

QTableWidgetItem* numberItem(std::int64_t value) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, static_cast<qlonglong>(value));
    return item;
}

// Every service of the link database at `places` with the journal's history of each, in the run's
// order; cut short once `stop` is set.
std::vector<ServiceEntry> servicesIn(const std::vector<std::filesystem::path>& places,
                                     const std::optional<std::filesystem::path>& journalFile,
                                     std::int64_t deadAfter, std::stop_token stop) {
    LinkDatabase database(places);
    std::optional<journal::Journal> journal;
    std::error_code error;
    if (journalFile && std::filesystem::exists(*journalFile, error)) {
        journal.emplace(*journalFile, journal::Journal::Access::Read);
    }
    std::vector<ServiceEntry> services;
    forEachService(database, journal ? &*journal : nullptr, deadAfter,
                   [&](const ServiceEntry& service) {
                       services.push_back(service);
                       return !stop.stop_requested();
                   });
    return services;
}

}  // namespace

QString serviceStateText(journal::ServiceState state) {
    switch (state) {
        case journal::ServiceState::New:
            return ServicesDialog::tr("New");
        case journal::ServiceState::Healthy:
            return ServicesDialog::tr("Healthy");
        case journal::ServiceState::Failing:
            return ServicesDialog::tr("Failing");
        case journal::ServiceState::Dead:
            return ServicesDialog::tr("Dead");
    }
    return {};
}

ServicesDialog::ServicesDialog(std::vector<std::filesystem::path> databasePlaces,
                               const std::optional<std::filesystem::path>& journalFile,
                               std::int64_t deadAfter,
                               std::function<ExportTarget(QWidget* parent)> chooseExportFile,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      chooseExportFile_(std::move(chooseExportFile)) {
    setObjectName(QStringLiteral("servicesDialog"));
    setWindowTitle(tr("Service status"));
    if (parent != nullptr) {
        setFont(parent->font());
    }
    state_ = new JournalStateLabel(this);
    list_ = new QTableWidget(0, 6, this);
    list_->setObjectName(QStringLiteral("serviceList"));
    list_->setHorizontalHeaderLabels({tr("Service"), tr("Runs"), tr("Last class"),
                                      tr("Last success"), tr("Dead runs in a row"), tr("State")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    export_ = buttons->addButton(tr("&Export..."), QDialogButtonBox::ActionRole);
    export_->setObjectName(QStringLiteral("exportServices"));
    export_->setEnabled(false);
    layOutJournalList(this, state_, list_, buttons);
    connect(export_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { exportServices(); }); });

    state_->showReading();
    runOffUiThread<std::vector<ServiceEntry>>(
        this,
        [places = std::move(databasePlaces), journalFile, deadAfter](std::stop_token stop) {
            return servicesIn(places, journalFile, deadAfter, stop);
        },
        [this](TaskResult<std::vector<ServiceEntry>> read) {
            if (!read.value) {
                state_->showFailure(read.error);
                return;
            }
            state_->showRead();
            showServices(std::move(*read.value));
        });
}

void ServicesDialog::showServices(std::vector<ServiceEntry> services) {
    services_ = std::move(services);
    list_->setUpdatesEnabled(false);
    list_->setRowCount(static_cast<int>(services_.size()));
    for (int row = 0; row < static_cast<int>(services_.size()); ++row) {
        const ServiceEntry& service = services_[static_cast<std::size_t>(row)];
        const auto& history = service.history;
        QTableWidgetItem* text = textItem(utf8(service.templateText));
        text->setData(kEntryRole, QVariant::fromValue(static_cast<std::size_t>(row)));
        list_->setItem(row, 0, text);
        list_->setItem(row, 1, numberItem(history.runs));
        list_->setItem(
            row, 2, textItem(history.lastClass ? chineseClassWord(*history.lastClass) : QString()));
        list_->setItem(
            row, 3,
            textItem(history.lastSuccess ? localTimeText(*history.lastSuccess) : QString()));
        list_->setItem(row, 4, numberItem(history.deadRuns));
        list_->setItem(row, 5, textItem(serviceStateText(service.state)));
    }
    // Set once the rows are in, and in the run's order until the user picks a column.
    list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
    fitColumns(list_, 0);
    list_->setUpdatesEnabled(true);
    export_->setEnabled(!services_.empty());
}

void ServicesDialog::exportServices() {
    const ExportTarget target = chooseExportFile_(this);
    if (target.file.isEmpty()) {
        return;
    }
    const formats::Format& format = target.chosenFormat();
    // Every service, in the order the user sorted the list by.
    writeWholeFile(target.path(), [&](const auto& put) {
        put(formats::serviceExportHeader(format));
        for (int row = 0; row < list_->rowCount(); ++row) {
            const ServiceEntry& service =
                services_[list_->item(row, 0)->data(kEntryRole).value<std::size_t>()];
            put(formats::serviceExportLine(format, service.templateId, service.templateText,
                                           service.history, service.state));
        }
        put(format.footer());
    });
}

}  // namespace linkcaster::ui
