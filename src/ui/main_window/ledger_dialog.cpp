/*
 * Shows the journal's ledger in a table and exports it. The constructor builds the dialog and has
 * ledgerIn read the rows off the UI thread; the result comes back either to showEntries, which
 * keeps the rows in entries_ and fills the list, or to the state label as a failure. The export
 * writes entries_, so its button stays disabled until a read has brought at least one row.
 * openLedger creates the dialog and leaves its deletion to the closing.
 */
#include "ui/main_window/ledger_dialog.h"

#include <system_error>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

#include "formats/journal_tables.h"
#include "text/time_text.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/background_task.h"
#include "ui/main_window/journal_state_label.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/run_history_dialog.h"

namespace linkcaster::ui {

namespace {

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QTableWidgetItem* textItem(const QString& text) {
    return new QTableWidgetItem(text);
}

// The value is stored as a number, not as text, so that sorting the column puts 9 before 10.
// Without a value the cell stays blank, which differs from a 0.
QTableWidgetItem* numberItem(std::optional<std::int64_t> value) {
    auto* item = new QTableWidgetItem;
    if (value) {
        item->setData(Qt::DisplayRole, static_cast<qlonglong>(*value));
    }
    return item;
}

QString timeText(std::optional<std::int64_t> ms) {
    return ms ? localTimeText(text::isoUtc(*ms)) : QString();
}

// Every entry of the ledger of the journal at `journalFile`; cut short once `stop` is set.
std::vector<journal::LedgerRow> ledgerIn(const std::optional<std::filesystem::path>& journalFile,
                                         const journal::UpgradeWait& waiting,
                                         std::stop_token stop) {
    std::vector<journal::LedgerRow> entries;
    std::error_code error;
    // No journal means an empty ledger, not a failure. This overload of exists reports through
    // `error` instead of throwing, so a path that cannot be examined gives an empty list as well.
    if (!journalFile || !std::filesystem::exists(*journalFile, error)) {
        return entries;
    }
    journal::Journal journal(*journalFile, journal::Journal::Access::Read, waiting, stop);
    journal.forEachLedgerRow([&](const journal::LedgerRow& row) {
        // The row is kept before the stop is looked at, so a read cut short still returns what it
        // has gathered.
        entries.push_back(row);
        return !stop.stop_requested();
    });
    return entries;
}

}  // namespace

LedgerDialog::LedgerDialog(const std::optional<std::filesystem::path>& journalFile,
                           std::function<ExportTarget(QWidget* parent)> chooseExportFile,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      chooseExportFile_(std::move(chooseExportFile)) {
    setObjectName(QStringLiteral("ledgerDialog"));
    setWindowTitle(tr("Submission record"));
    // A dialog is a window of its own, and Qt does not pass a parent's font on to windows by
    // default, so it is copied.
    if (parent != nullptr) {
        setFont(parent->font());
    }
    state_ = new JournalStateLabel(this);
    list_ = journalList(
        this, QStringLiteral("ledgerList"),
        {tr("Service"), tr("Page"), tr("First submitted"), tr("Last submitted"), tr("Last status"),
         tr("Attempts"), tr("Lastmod or hash sent"), tr("Last accepted")});

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    export_ = buttons->addButton(tr("&Export..."), QDialogButtonBox::ActionRole);
    export_->setObjectName(QStringLiteral("exportLedger"));
    export_->setEnabled(false);
    layOutJournalList(this, state_, list_, buttons);
    connect(export_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { exportEntries(); }); });

    state_->showReading();
    // The worker gets its own copy of journalFile, because the constructor's reference may be gone
    // while it still reads, and the upgrade callback is made here before the work starts. It does
    // not capture the dialog; filling the list and setting the state are left to the second
    // function.
    runOffUiThread<std::vector<journal::LedgerRow>>(
        this,
        [journalFile, waiting = state_->upgradeWait()](std::stop_token stop) {
            return ledgerIn(journalFile, waiting, stop);
        },
        [this](TaskResult<std::vector<journal::LedgerRow>> read) {
            if (!read.value) {
                state_->showFailure(read.error);
                return;
            }
            state_->showRead();
            showEntries(std::move(*read.value));
        });
}

void LedgerDialog::showEntries(std::vector<journal::LedgerRow> entries) {
    // Moved into the member first: the loop below reads from entries_, and exportEntries needs the
    // rows later.
    entries_ = std::move(entries);
    list_->setUpdatesEnabled(false);
    list_->setRowCount(static_cast<int>(entries_.size()));
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row) {
        const journal::LedgerRow& entry = entries_[static_cast<std::size_t>(row)];
        const auto& h = entry.history;
        list_->setItem(row, 0, textItem(utf8(entry.endpoint)));
        list_->setItem(row, 1, textItem(utf8(entry.page)));
        list_->setItem(row, 2, textItem(timeText(h.firstAt)));
        list_->setItem(row, 3, textItem(timeText(h.lastAt)));
        list_->setItem(row, 4, numberItem(h.lastStatus));
        list_->setItem(row, 5, numberItem(h.attempts));
        // One column serves two kinds of value: the lastmod as a local time when one was sent,
        // otherwise the hash as it stands.
        list_->setItem(row, 6,
                       textItem(h.sentLastmod ? timeText(h.sentLastmod) : utf8(h.sentHash)));
        list_->setItem(row, 7, textItem(timeText(h.acceptedAt)));
    }
    // Sorting is turned on after the cells are filled, since a sorted table may move a row as soon
    // as one cell is set, and the next cells would land in another row. Turning it on sorts at
    // once by the indicated column; -1 indicates none, so the rows keep the order they were read
    // in.
    list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    list_->setSortingEnabled(true);
    list_->resizeColumnsToContents();
    list_->setUpdatesEnabled(true);
    export_->setEnabled(!entries_.empty());
}

void LedgerDialog::exportEntries() {
    const ExportTarget target = chooseExportFile_(this);
    if (target.file.isEmpty()) {
        return;
    }
    const formats::Format& format = target.chosenFormat();
    // Written from entries_ and not from the table, so the file keeps the order of the read
    // however the user has sorted the list.
    writeWholeFile(target.path(), [&](const auto& put) {
        put(formats::ledgerHeader(format, formats::HeaderLanguage::Chinese));
        for (const journal::LedgerRow& entry : entries_) {
            put(formats::ledgerLine(format, entry));
        }
        put(format.footer());
    });
}

void openLedger(QWidget* window, const std::optional<std::filesystem::path>& journalFile,
                std::function<ExportTarget(QWidget* parent)> chooseExportFile) {
    // open() returns at once, so the dialog has to live on the heap; closing it deletes it.
    auto* dialog = new LedgerDialog(journalFile, std::move(chooseExportFile), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace linkcaster::ui
