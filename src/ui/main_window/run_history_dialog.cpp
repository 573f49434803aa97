#include "ui/main_window/run_history_dialog.h"

#include <algorithm>
#include <system_error>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "formats/html.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/background_task.h"
#include "ui/main_window/funnel_chart.h"
#include "ui/main_window/journal_state_label.h"
#include "ui/main_window/link_state_icon.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/settings_dialog.h"

namespace linkcaster::ui {

namespace {

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Stores a number, not its text, under the display role. The cast gives QVariant a type it takes
// on every platform, as std::int64_t may be a plain long. The table owns the item once setItem has
// it.
QTableWidgetItem* numberItem(std::int64_t value) {
    auto* item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, static_cast<qlonglong>(value));
    return item;
}

// A journal's runs: none while it has not been made.
std::vector<journal::RunSummary> runsIn(const std::optional<std::filesystem::path>& file,
                                        const journal::UpgradeWait& waiting, std::stop_token stop) {
    std::error_code error;
    if (!file || !std::filesystem::exists(*file, error)) {
        return {};
    }
    journal::Journal journal(*file, journal::Journal::Access::Read, waiting, stop);
    auto runs = journal.runs();
    std::reverse(runs.begin(), runs.end());
    return runs;
}

// The rows of run `id` as the journal knows them, each with the newest check of its page.
std::vector<journal::JournalRow> rowsIn(const std::filesystem::path& file, std::int64_t id) {
    std::vector<journal::JournalRow> rows;
    journal::Journal journal(file, journal::Journal::Access::Read);
    journal.forEachRow(id, [&rows](const journal::JournalRow& row) {
        rows.push_back(row);
        return true;
    });
    auto checks = journal.latestChecks(id);
    for (journal::JournalRow& row : rows) {
        if (const auto found = checks.find(row.outcome.sequence); found != checks.end()) {
            row.check = std::move(found->second);
        }
    }
    return rows;
}

// The funnel of a run whose pages were checked; nullopt for one never checked.
std::optional<FunnelChart::Counts> funnelIn(const std::filesystem::path& file, std::int64_t id) {
    const auto rows = rowsIn(file, id);
    if (std::ranges::none_of(rows, [](const auto& row) { return row.check.has_value(); })) {
        return std::nullopt;
    }
    return formats::funnelOf(rows).counts;
}

}  // namespace

QString noJournalText() {
    return RunHistoryDialog::tr("there is no journal: the environment names no home for it");
}

QString runStateText(journal::RunState state) {
    // There is no default case, so a compiler can warn when a state is added without a text; a
    // value outside the enum gives an empty string.
    switch (state) {
        case journal::RunState::Running:
            return RunHistoryDialog::tr("Running");
        case journal::RunState::Completed:
            return RunHistoryDialog::tr("Completed");
        case journal::RunState::Stopped:
            return RunHistoryDialog::tr("Stopped");
        case journal::RunState::Failed:
            return RunHistoryDialog::tr("Failed");
        case journal::RunState::Interrupted:
            return RunHistoryDialog::tr("Interrupted");
    }
    return {};
}

RunHistoryDialog::RunHistoryDialog(const std::optional<std::filesystem::path>& journalFile,
                                   Actions actions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      file_(journalFile),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("runHistoryDialog"));
    setWindowTitle(tr("Run history"));
    if (parent != nullptr) {
        setFont(parent->font());
    }
    state_ = new JournalStateLabel(this);
    list_ =
        journalList(this, QStringLiteral("runList"),
                    {tr("Run"), tr("Started"), tr("Domain"), tr("Mode"), tr("Rows"),
                     tr("Succeeded"), tr("Failed"), tr("Skipped"), tr("State"), tr("Retry of")});
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    show_ = buttons->addButton(tr("&Show rows"), QDialogButtonBox::ActionRole);
    show_->setObjectName(QStringLiteral("showRun"));
    export_ = buttons->addButton(tr("&Export..."), QDialogButtonBox::ActionRole);
    export_->setObjectName(QStringLiteral("exportRun"));
    resume_ = buttons->addButton(tr("Res&ume"), QDialogButtonBox::ActionRole);
    resume_->setObjectName(QStringLiteral("resumeRun"));
    retry_ = buttons->addButton(tr("&Retry failed rows"), QDialogButtonBox::ActionRole);
    retry_->setObjectName(QStringLiteral("retryRun"));

    layOutJournalList(this, state_, list_, buttons);
    funnel_ = new FunnelChart(this);
    funnel_->hide();
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) {
        column->insertWidget(column->indexOf(list_) + 1, funnel_);
    }
    connect(list_, &QTableWidget::itemSelectionChanged, this, &RunHistoryDialog::updateButtons);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &RunHistoryDialog::showFunnel);
    connect(list_, &QTableWidget::cellDoubleClicked, this,
            [this] { runHandler(this, [this] { showRows(); }); });
    connect(show_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { showRows(); }); });
    connect(export_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { exportRun(); }); });
    connect(resume_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { startSelected(RecordedKind::Resume); }); });
    connect(retry_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { startSelected(RecordedKind::RetryFailed); }); });
    updateButtons();
    readRuns();
}

void RunHistoryDialog::readRuns() {
    if (!file_) {
        state_->showFailure(noJournalText());
        return;
    }
    state_->showReading();
    runOffUiThread<std::vector<journal::RunSummary>>(
        this,
        [file = file_, waiting = state_->upgradeWait()](std::stop_token stop) {
            return runsIn(file, waiting, stop);
        },
        [this](TaskResult<std::vector<journal::RunSummary>> read) {
            if (!read.value) {
                state_->showFailure(read.error);
                return;
            }
            state_->showRead();
            showRuns(std::move(*read.value));
        });
}

void RunHistoryDialog::showRuns(std::vector<journal::RunSummary> runs) {
    runs_ = std::move(runs);
    list_->setUpdatesEnabled(false);
    list_->setRowCount(static_cast<int>(runs_.size()));
    for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
        const journal::RunSummary& run = runs_[static_cast<std::size_t>(row)];
        const auto mode = engineModeFromName(run.info.mode);
        list_->setItem(row, 0, numberItem(run.id));
        list_->setItem(row, 1, new QTableWidgetItem(localTimeText(run.started)));
        list_->setItem(row, 2, new QTableWidgetItem(utf8(run.info.domain)));
        list_->setItem(row, 3,
                       new QTableWidgetItem(mode ? runModeText(*mode) : utf8(run.info.mode)));
        list_->setItem(row, 4, numberItem(run.rows));
        list_->setItem(row, 5, numberItem(run.succeeded));
        list_->setItem(row, 6, numberItem(run.failed));
        list_->setItem(row, 7, numberItem(run.skipped));
        list_->setItem(row, 8, new QTableWidgetItem(runStateText(run.state)));
        // A resumed run goes on in itself; a retry is a run of its own, linked to its source.
        list_->setItem(row, 9,
                       new QTableWidgetItem(run.info.retryOf ? tr("Run %1").arg(*run.info.retryOf)
                                                             : QString()));
    }
    fitColumns(list_, 2);  // the domain
    list_->setUpdatesEnabled(true);
    if (!runs_.empty()) {
        list_->selectRow(0);
    }
    updateButtons();
}

std::optional<std::int64_t> RunHistoryDialog::selectedRun() const {
    const auto selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return std::nullopt;
    }
    // The position in the table is the position in runs_; at() throws rather than reads past the
    // end should the two ever differ.
    return runs_.at(static_cast<std::size_t>(selected.first().row())).id;
}

void RunHistoryDialog::updateButtons() {
    const auto id = selectedRun();
    // Stays null when nothing is selected, which disables all four buttons.
    const journal::RunSummary* run = nullptr;
    for (const auto& summary : runs_) {
        if (id && summary.id == *id) {
            run = &summary;
        }
    }
    // The null test comes first and carries over: canStart is true only with a run, so the two
    // lines below that read `run` do not touch a null pointer.
    const bool canStart = run != nullptr && actions_.canStart();
    show_->setEnabled(run != nullptr);
    export_->setEnabled(run != nullptr);
    // A run another process still records is refused when resumed, with the reason.
    resume_->setEnabled(canStart && run->state != journal::RunState::Completed);
    // A completed run can be retried though not resumed: one with 3 failed rows offers Retry and
    // greys out Resume.
    retry_->setEnabled(canStart && run->failed > 0);
}

void RunHistoryDialog::showFunnel() {
    const auto id = selectedRun();
    funnelRun_ = id.value_or(0);
    if (!id || !file_) {
        funnel_->hide();
        return;
    }
    runOffUiThread<std::optional<FunnelChart::Counts>>(
        this, [file = *file_, id = *id](std::stop_token) { return funnelIn(file, id); },
        [this, id = *id](TaskResult<std::optional<FunnelChart::Counts>> read) {
            // Another run may have been selected meanwhile; a funnel not read leaves none.
            if (id != funnelRun_) {
                return;
            }
            const bool checked = read.value && *read.value;
            if (checked) {
                funnel_->setCounts(**read.value);
            }
            funnel_->setVisible(checked);
        });
}

void RunHistoryDialog::readRows(std::int64_t id,
                                std::function<void(std::vector<journal::JournalRow>)> use) {
    runOffUiThread<std::vector<journal::JournalRow>>(
        this, [file = file_.value(), id](std::stop_token) { return rowsIn(file, id); },
        [this, use = std::move(use)](TaskResult<std::vector<journal::JournalRow>> read) {
            if (!read.value) {
                showApplicationError(this, read.error);
                return;
            }
            runHandler(this, [&] { use(std::move(*read.value)); });
        });
}

void RunHistoryDialog::showRows() {
    if (const auto id = selectedRun()) {
        readRows(*id, [this, id = *id](std::vector<journal::JournalRow> rows) {
            showRowsView(id, std::move(rows));
        });
    }
}

void RunHistoryDialog::showRowsView(std::int64_t id, std::vector<journal::JournalRow> journalRows) {
    // The rows as the result list shows them, in a window of their own.
    auto* view = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    view->setObjectName(QStringLiteral("runRowsDialog"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(tr("Run %1").arg(id));
    auto* model = new ResultModel(view);
    std::vector<ResultRow> rows;
    rows.reserve(journalRows.size());
    for (const auto& row : journalRows) {
        rows.push_back(resultRowOf(row));
    }
    model->appendRows(std::move(rows));
    auto* table = new QTableView(view);
    table->setObjectName(QStringLiteral("runRows"));
    table->setModel(model);
    table->setItemDelegateForColumn(ResultModel::kStatusColumn, new StatusCellDelegate(table));
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->resizeColumnsToContents();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, view);
    connect(buttons, &QDialogButtonBox::rejected, view, &QDialog::reject);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(table);
    layout->addWidget(buttons);
    view->resize(560, 360);
    view->open();
}

void RunHistoryDialog::exportRun() {
    const auto id = selectedRun();
    if (!id) {
        return;
    }
    const ExportTarget target = actions_.chooseExportFile(this);
    if (target.file.isEmpty()) {
        return;
    }
    const auto summary =
        std::ranges::find_if(runs_, [id](const journal::RunSummary& run) { return run.id == *id; });
    // Read and written on the worker; only what went wrong comes back.
    runOffUiThread<bool>(
        this,
        [journal = file_.value(), id = *id, path = target.path(), format = &target.chosenFormat(),
         run = *summary](std::stop_token) {
            exportJournalRows(rowsIn(journal, id), path, *format, &run);
            return true;
        },
        [this](TaskResult<bool> written) {
            if (!written.value) {
                showApplicationError(this, written.error);
            }
        });
}

void RunHistoryDialog::startSelected(RecordedKind kind) {
    const auto id = selectedRun();
    // Asked again because the buttons are updated only when the selection changes, and a run may
    // have begun since.
    if (!id || !actions_.canStart()) {
        return;
    }
    // The dialog closes first, so the run starts with the history out of the way; the id was
    // copied before that.
    accept();
    actions_.start(*id, kind);
}

}  // namespace linkcaster::ui
