/*
 * Shows the services of the link database with their journal history in a sortable table, and
 * exports them. The constructor builds the widgets and starts servicesIn off the UI thread; its
 * result comes back to showServices, which fills the rows and then turns on sorting and the export
 * button. Each row carries the index of its service in services_, so exportServices can follow the
 * user's sorting on screen while taking the data from the services as read.
 */
#include "ui/main_window/services_dialog.h"

#include <algorithm>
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
#include "ui/main_window/link_state_text.h"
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

// Made without a parent: the table takes ownership when the item is handed to setItem.
QTableWidgetItem* textItem(const QString& text) {
    return new QTableWidgetItem(text);
}

// The value is set as a number and not as text, because the table sorts by it: 9 comes before 10,
// where as texts "10" would come first.
QTableWidgetItem* numberItem(std::int64_t value) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, static_cast<qlonglong>(value));
    return item;
}

// Every service of the link database at `places` with the journal's history of each, in the run's
// order; cut short once `stop` is set.
ServicesRead servicesIn(const std::vector<std::filesystem::path>& places,
                        const std::optional<std::filesystem::path>& journalFile,
                        std::int64_t deadAfter, const journal::UpgradeWait& waiting,
                        std::stop_token stop) {
    LinkDatabase database(places);
    std::optional<journal::Journal> journal;
    std::error_code error;
    // The error_code form of exists answers false instead of throwing, so a path that cannot be
    // looked at counts as no journal. The optional then stays empty and forEachService gets a null
    // pointer.
    if (journalFile && std::filesystem::exists(*journalFile, error)) {
        journal.emplace(*journalFile, journal::Journal::Access::Read, waiting, stop);
    }
    ServicesRead read;
    forEachService(database, journal ? &*journal : nullptr, deadAfter,
                   [&](const ServiceEntry& service) {
                       read.services.push_back(service);
                       return !stop.stop_requested();
                   });
    // Without a journal the map stays empty, and showServices then adds no value columns.
    if (journal) {
        read.values = journal->serviceValues();
    }
    return read;
}

// The value columns' headers, after the six the list always has.
constexpr int kValueColumn = 6;

// Followed runs over verified runs, as a share and as the two counts ("75%(3/4)"), sorted by
// the share; a service never verified sorts first.
class RateItem final : public QTableWidgetItem {
  public:
    // The -1 avoids a division by zero and lies below a share of 0, so a service never verified
    // comes before one whose pages were checked and never followed.
    explicit RateItem(const journal::ServiceValue& value)
        : share_(value.verifiedRuns == 0 ? -1.0
                                         : static_cast<double>(value.followedRuns) /
                                               static_cast<double>(value.verifiedRuns)) {
        if (value.verifiedRuns != 0) {
            // The percentage is cut, not rounded: 2 of 3 gives 200 / 3 = 66, shown as "66%(2/3)".
            // Sorting goes by the exact share, so two rows showing the same percentage may still
            // differ in order.
            setText(ServicesDialog::tr("%1%(%2/%3)")
                        .arg(value.followedRuns * 100 / value.verifiedRuns)
                        .arg(value.followedRuns)
                        .arg(value.verifiedRuns));
        }
    }

    // The table sorts through this operator. showValues puts a RateItem in each row of the column,
    // so the base comparison is there for an item of another kind.
    bool operator<(const QTableWidgetItem& other) const override {
        const auto* rate = dynamic_cast<const RateItem*>(&other);
        return rate != nullptr ? share_ < rate->share_ : QTableWidgetItem::operator<(other);
    }

  private:
    const double share_;
};

}  // namespace

QString serviceStateText(journal::ServiceState state) {
    // There is no default case, so that the compiler can warn when a state is added and not worded
    // here. The empty text after the switch covers a value outside the enum.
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

QString serviceStateText(journal::ServiceState state, const journal::ServiceValue& value,
                         std::int64_t after) {
    // Dead goes before useless: a dead service keeps that word even when its verified runs gave no
    // link either.
    if (state != journal::ServiceState::Dead && journal::isUseless(value, after)) {
        return ServicesDialog::tr("Useless");
    }
    return serviceStateText(state);
}

ServicesDialog::ServicesDialog(std::vector<std::filesystem::path> databasePlaces,
                               const std::optional<std::filesystem::path>& journalFile,
                               std::int64_t deadAfter,
                               std::function<ExportTarget(QWidget* parent)> chooseExportFile,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      chooseExportFile_(std::move(chooseExportFile)),
      deadAfter_(deadAfter) {
    setObjectName(QStringLiteral("servicesDialog"));
    setWindowTitle(tr("Service status"));
    // In Qt a window does not take over its parent's font by itself.
    if (parent != nullptr) {
        setFont(parent->font());
    }
    state_ = new JournalStateLabel(this);
    list_ = journalList(this, QStringLiteral("serviceList"),
                        {tr("Service"), tr("Runs"), tr("Last class"), tr("Last success"),
                         tr("Dead runs in a row"), tr("State")});

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    export_ = buttons->addButton(tr("&Export..."), QDialogButtonBox::ActionRole);
    export_->setObjectName(QStringLiteral("exportServices"));
    // Off until showServices has rows, so an export cannot start from a list still being read or
    // one whose read failed.
    export_->setEnabled(false);
    layOutJournalList(this, state_, list_, buttons);
    connect(export_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { exportServices(); }); });

    state_->showReading();
    // The task gets its own copies of the paths, because journalFile is a reference that may be
    // gone once the constructor returns, long before the reading ends. upgradeWait is called here,
    // while the task is being made, and not by the task.
    runOffUiThread<ServicesRead>(
        this,
        [places = std::move(databasePlaces), journalFile, deadAfter,
         waiting = state_->upgradeWait()](std::stop_token stop) {
            return servicesIn(places, journalFile, deadAfter, waiting, stop);
        },
        [this](TaskResult<ServicesRead> read) {
            // After a failure the table stays empty and the export button stays off; the reason
            // shows in the state label.
            if (!read.value) {
                state_->showFailure(read.error);
                return;
            }
            state_->showRead();
            showServices(std::move(*read.value));
        });
}

void ServicesDialog::showServices(ServicesRead read) {
    // Set before the rows are made, since they hold indexes into this vector. Its order must not
    // change while the list shows them.
    services_ = std::move(read.services);
    values_ = std::move(read.values);
    // Keeps the table from repainting for each cell; it is turned on again once the rows and the
    // column widths are done.
    list_->setUpdatesEnabled(false);
    // Only once some run's pages were checked: until then the list is as it always was.
    const bool verified = std::ranges::any_of(
        values_, [](const auto& entry) { return entry.second.verifiedRuns > 0; });
    if (verified) {
        // Six columns become nine, with the new ones at 6, 7 and 8.
        list_->setColumnCount(kValueColumn + 3);
        list_->setHorizontalHeaderItem(kValueColumn, new QTableWidgetItem(tr("Runs verified")));
        list_->setHorizontalHeaderItem(kValueColumn + 1, new QTableWidgetItem(tr("Last link")));
        list_->setHorizontalHeaderItem(kValueColumn + 2, new QTableWidgetItem(tr("Followed rate")));
    }
    list_->setRowCount(static_cast<int>(services_.size()));
    for (int row = 0; row < static_cast<int>(services_.size()); ++row) {
        const ServiceEntry& service = services_[static_cast<std::size_t>(row)];
        const auto& history = service.history;
        QTableWidgetItem* text = textItem(utf8(service.templateText));
        // Stored on the first column's item, which is where exportServices looks for it. Sorting
        // moves the item with its row, so the index still names the right service.
        text->setData(kEntryRole, QVariant::fromValue(static_cast<std::size_t>(row)));
        list_->setItem(row, 0, text);
        list_->setItem(row, 1, numberItem(history.runs));
        list_->setItem(
            row, 2, textItem(history.lastClass ? chineseClassWord(*history.lastClass) : QString()));
        list_->setItem(
            row, 3,
            textItem(history.lastSuccess ? localTimeText(*history.lastSuccess) : QString()));
        list_->setItem(row, 4, numberItem(history.deadRuns));
        // Values are found by template text, so two services with the same text share one. A
        // service without an entry gets a default ServiceValue.
        const auto found = values_.find(service.templateText);
        const journal::ServiceValue value =
            found == values_.end() ? journal::ServiceValue{} : found->second;
        list_->setItem(row, 5, textItem(serviceStateText(service.state, value, deadAfter_)));
        if (verified) {
            showValues(row, value);
        }
    }
    // Set once the rows are in, and in the run's order until the user picks a column.
    list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's indicator, so that is cleared first. Were
    // it on while the rows are filled, setItem could move a row halfway through and its remaining
    // cells would land in another.
    list_->setSortingEnabled(true);
    fitColumns(list_, 0);
    list_->setUpdatesEnabled(true);
    export_->setEnabled(!services_.empty());
}

// Needs the three columns showServices adds when some service was verified, and is called just in
// that case.
void ServicesDialog::showValues(int row, const journal::ServiceValue& value) {
    list_->setItem(row, kValueColumn, numberItem(value.verifiedRuns));
    list_->setItem(row, kValueColumn + 1,
                   textItem(value.lastLink ? linkStateWord(*value.lastLink) : QString()));
    list_->setItem(row, kValueColumn + 2, new RateItem(value));
}

void ServicesDialog::exportServices() {
    const ExportTarget target = chooseExportFile_(this);
    // No file chosen means no export, and nothing is written.
    if (target.file.isEmpty()) {
        return;
    }
    const formats::Format& format = target.chosenFormat();
    // Every service, in the order the user sorted the list by.
    writeWholeFile(target.path(), [&](const auto& put) {
        put(formats::serviceExportHeader(format));
        for (int row = 0; row < list_->rowCount(); ++row) {
            // Goes from the row on screen back to the service: if the third service was sorted to
            // the top, row 0 holds index 2 and services_[2] is written first.
            const ServiceEntry& service =
                services_[list_->item(row, 0)->data(kEntryRole).value<std::size_t>()];
            // The same lookup and fallback as in showServices, so the file and the list agree on a
            // service that has no value.
            const auto found = values_.find(service.templateText);
            put(formats::serviceExportLine(
                format, {.templateId = service.templateId,
                         .templateText = service.templateText,
                         .history = service.history,
                         .state = service.state,
                         .value = found == values_.end() ? journal::ServiceValue{} : found->second,
                         .uselessAfter = deadAfter_}));
        }
        put(format.footer());
    });
}

}  // namespace linkcaster::ui
