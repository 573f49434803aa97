#include "ui/main_window/U_Main.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>

#include "announce/indexnow.h"
#include "announce/site.h"
#include "submit/service_health.h"
#include "submit/substitution.h"
#include "text/utf8_path.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/browser_pane.h"
#include "ui/main_window/reason_text.h"
#include "ui/main_window/result_export.h"
#include "ui/main_window/result_model.h"
#include "ui/main_window/run_history_dialog.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/services_dialog.h"
#include "ui/main_window/settings_dialog.h"
#include "ui/main_window/site_check_dialog.h"
#include "ui/main_window/window_placement.h"

namespace linkcaster::ui {

TFrm_Main* Frm_Main = nullptr;

namespace {

constexpr int kGroupHeight = 89;
constexpr int kPaneHeight = 111;
constexpr int kStatusHeight = 19;
constexpr int kFontPoints = 8;
constexpr int kColumnWidths[ResultModel::kColumnCount] = {50, 300, 50};
constexpr int kPanelWidths[] = {120, 125, 50};
// How long a window manager may take to frame the window once it is shown (2 s), and how long
// the window must then stay where it was put (200 ms).
constexpr std::chrono::milliseconds kFramePollInterval{20};
constexpr int kFramePollLimit = 100;
constexpr int kPlacedPolls = 10;

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "MS Sans Serif" where the system has it; elsewhere the system's own face, whose fallback
// fonts carry the Chinese glyphs.
QFont windowFont() {
    const QString face = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))
                             ? QStringLiteral("MS Sans Serif")
                             : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(face, kFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

template <typename Widget>
Widget* place(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// The sizes were made for a narrower font than most systems have. A label whose text would be cut
// off keeps its size and its font's height, and has its font narrowed until the whole text fits.
void narrowToFit(QLabel* label, int width) {
    const int needed = label->sizeHint().width();
    if (needed <= width) {
        return;
    }
    QFont font = label->font();
    // A first guess from the widths, then down a step at a time: frame and indent do not narrow.
    for (int stretch = std::max(1, 100 * width / needed);; --stretch) {
        font.setStretch(stretch);
        label->setFont(font);
        if (stretch == 1 || label->sizeHint().width() <= width) {
            return;
        }
    }
}

QLabel* panel(QStatusBar* bar, const char* name, int width, int stretch) {
    auto* label = new QLabel(bar);
    label->setObjectName(QLatin1String(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setForegroundRole(QPalette::ButtonText);
    label->setMinimumWidth(width);
    if (stretch == 0) {
        label->setFixedWidth(width);
    }
    bar->addWidget(label, stretch);
    return label;
}

}  // namespace

TFrm_Main::TFrm_Main(MainWindowSettings settings, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      settings_(std::move(settings)),
      con1(settings_.databasePlaces),
      qry1(con1) {
    buildControls();
    framePoll_.setInterval(kFramePollInterval);
    connect(&framePoll_, &QTimer::timeout, this, [this] {
        // A window manager may still move the window as it takes it over, so the window must
        // stay in place for a while; without one the assumed frame stands once the time is up.
        placedPolls_ = placeOnDesktop() ? placedPolls_ + 1 : 0;
        if (placedPolls_ == kPlacedPolls || ++framePolls_ == kFramePollLimit) {
            framePoll_.stop();
        }
    });
    runHandler(this, [this] { FormCreate(); });
}

TFrm_Main::~TFrm_Main() {
    // The worker's waits end at the stop; nothing of it may outlive the controls it reports to.
    worker_ = {};
    if (Frm_Main == this) {
        Frm_Main = nullptr;
    }
}

void TFrm_Main::buildControls() {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowIcon(QIcon(QStringLiteral(":/linkcaster/linkcaster.png")));
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(kClientSize);
    const int width = kClientSize.width();
    const int listTop = kGroupHeight;
    const int paneTop = kClientSize.height() - kStatusHeight - kPaneHeight;

    // The client area above the status bar holds the three bands at fixed places.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    stat1 = new QStatusBar(this);
    stat1->setObjectName(QStringLiteral("stat1"));
    stat1->setFixedHeight(kStatusHeight);
    // The status bar keeps the system's own font and colour, not the window's.
    stat1->setFont(QApplication::font("QStatusBar"));
    setStatusBar(stat1);
    stat1->setSizeGripEnabled(true);
    QLabel* const panel1 = panel(stat1, "stat1Panel1", kPanelWidths[0], 0);
    panel1->setText(QString::fromUtf8(kApplicationTitle));
    QLabel* const panel2 = panel(stat1, "stat1Panel2", kPanelWidths[1], 0);
    panel2->setText(settings_.makerSite.siteAddress());
    progressPanel_ = panel(stat1, "stat1Panel3", kPanelWidths[2], 1);

    grp1 = place(new QGroupBox(QStringLiteral("域名信息"), client), "grp1", {0, 0, width, listTop});
    lbl1 = place(new QLabel(QStringLiteral("输入域名:"), grp1), "lbl1", {9, 23, 65, 13});
    lbl1->setAutoFillBackground(true);
    edt1 = place(new QLineEdit(grp1), "edt1", {74, 18, 185, 21});
    // A domain of any length: no limit of the edit box's own.
    edt1->setMaxLength(std::numeric_limits<int>::max());
    lbl1->setBuddy(edt1);  // so a screen reader names the box
    Button1 =
        place(new QPushButton(QStringLiteral("提交(&S)"), grp1), "Button1", {267, 16, 79, 25});
    lbl2 = place(new QLabel(QStringLiteral("例如:") + settings_.makerSite.host, grp1), "lbl2",
                 {76, 49, 114, 13});
    Button2 =
        place(new QPushButton(QStringLiteral("使用帮助(&H)"), grp1), "Button2", {354, 16, 88, 25});
    lbl3 = place(new QLabel(QStringLiteral("检查更新"), grp1), "lbl3", {376, 51, 63, 13});
    QPalette blue = lbl3->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lbl3->setPalette(blue);
    // On the window's button-face background a label would paint in the button-text colour.
    lbl3->setForegroundRole(QPalette::WindowText);
    lbl3->setCursor(Qt::PointingHandCursor);
    lbl3->installEventFilter(this);
    lbl4 =
        place(new QLabel(QStringLiteral("提示:双击网址可以打开提交的网页,查看发布后的信息."), grp1),
              "lbl4", {74, 69, 353, 13});
    // Beside the specified controls, below the submit button: the mode the next run takes.
    lblMode = place(new QLabel(grp1), "lblMode", {267, 51, 100, 13});
    for (QPushButton* button : {Button1, Button2}) {
        // No default button: Enter in the domain box starts nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    results_ = new ResultModel(this);
    lv1 = place(new QTableView(client), "lv1", {0, listTop, width, paneTop - listTop});
    lv1->setModel(results_);
    lv1->setShowGrid(true);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setSortingEnabled(false);
    lv1->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    lv1->setWordWrap(false);
    lv1->verticalHeader()->hide();
    // Fixed row heights keep a list of a hundred thousand rows as cheap as a short one.
    lv1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lv1->verticalHeader()->setDefaultSectionSize(lv1->fontMetrics().height() + 4);
    QHeaderView* header = lv1->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    for (int column = 0; column < ResultModel::kColumnCount; ++column) {
        header->resizeSection(column, kColumnWidths[column]);
    }
    // The selection shows only while the list has the focus.
    QPalette list = lv1->palette();
    list.setColor(QPalette::Inactive, QPalette::Highlight,
                  list.color(QPalette::Inactive, QPalette::Base));
    list.setColor(QPalette::Inactive, QPalette::HighlightedText,
                  list.color(QPalette::Inactive, QPalette::Text));
    lv1->setPalette(list);
    lv1->viewport()->installEventFilter(this);
    lv1->installEventFilter(this);
    lv1->setContextMenuPolicy(Qt::CustomContextMenu);
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    mnuCopy = pm1->addAction(tr("&Copy address"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    mnuOpen = pm1->addAction(tr("&Open address"));
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    pm1->addSeparator();
    mnuExport = pm1->addAction(tr("&Export results..."));
    mnuExport->setObjectName(QStringLiteral("mnuExport"));
    mnuClear = pm1->addAction(tr("C&lear list"));
    mnuClear->setObjectName(QStringLiteral("mnuClear"));
    mnuRetry = pm1->addAction(tr("&Retry failed rows"));
    mnuRetry->setObjectName(QStringLiteral("mnuRetry"));
    pm1->addSeparator();
    mnuHistory = pm1->addAction(tr("Run &history..."));
    mnuHistory->setObjectName(QStringLiteral("mnuHistory"));
    mnuServices = pm1->addAction(tr("Ser&vice status..."));
    mnuServices->setObjectName(QStringLiteral("mnuServices"));
    pm1->addSeparator();
    mnuSettings = pm1->addAction(tr("Run se&ttings..."));
    mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    mnuSiteCheck = pm1->addAction(tr("Site chec&k..."));
    mnuSiteCheck->setObjectName(QStringLiteral("mnuSiteCheck"));

    wb1 = place(makeBrowserPane(client), "wb1", {0, paneTop, width, kPaneHeight});

    // Measured once every control is there: a label's polish reaches the window's event filter.
    for (QLabel* label : {lbl1, lbl2, lbl3, lbl4}) {
        narrowToFit(label, label->width());
    }
    showNextRunMode();
    narrowToFit(panel1, kPanelWidths[0]);
    narrowToFit(panel2, kPanelWidths[1]);

    setTabOrder(edt1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, lv1);
    setTabOrder(lv1, wb1);
    edt1->setFocus();
    // Every control at its place from the start, not only once the window is first shown.
    layout()->activate();

    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { Button2Click(); }); });
    connect(edt1, &QLineEdit::textChanged, this,
            [this](const QString& text) { domain_.set(text); });
    connect(lv1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        runHandler(this, [&] { lv1ContextPopup(lv1->indexAt(at), at); });
    });
    connect(mnuCopy, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuCopyClick(); }); });
    connect(mnuOpen, &QAction::triggered, this, [this] { lv1DblClick(); });
    connect(mnuSettings, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuSettingsClick(); }); });
    connect(mnuExport, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuExportClick(); }); });
    connect(mnuClear, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuClearClick(); }); });
    connect(mnuRetry, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuRetryClick(); }); });
    connect(mnuHistory, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuHistoryClick(); }); });
    connect(mnuServices, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuServicesClick(); }); });
    connect(mnuSiteCheck, &QAction::triggered, this,
            [this] { runHandler(this, [this] { mnuSiteCheckClick(); }); });
}

void TFrm_Main::FormCreate() {
    con1.open();
}

void TFrm_Main::FormShow() {
    loadBrowserPane(wb1, QUrl(settings_.makerSite.embeddedPageAddress()));
}

void TFrm_Main::FormResize() {
    // The frame may offer to maximise or stretch the window; it springs back at once.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    }
    if (size() != kClientSize) {
        resize(kClientSize);
    }
}

void TFrm_Main::FormClose() {
    worker_.request_stop();
    for (const QPointer<QMessageBox>& message : std::as_const(completionMessages_)) {
        if (message) {
            message->close();
        }
    }
    completionMessages_.clear();
}

void TFrm_Main::Button1Click() {
    if (edt1->text().isEmpty()) {
        QMessageBox prompt(
            QMessageBox::Information, QString::fromUtf8(kPromptCaption),
            QString::fromUtf8(kEmptyDomainPrompt.data(), qsizetype(kEmptyDomainPrompt.size())),
            QMessageBox::Ok, this);
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.exec();
        return;
    }
    if (const auto problem = domainProblem(edt1->text().toStdString())) {
        QMessageBox prompt(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                           chineseText(*problem), QMessageBox::Ok, this);
        prompt.setWindowModality(Qt::ApplicationModal);
        prompt.exec();
        return;
    }
    startRun();
}

void TFrm_Main::Button2Click() {
    openWebAddress(settings_.makerSite.helpAddress());
}

void TFrm_Main::lbl3Click() {
    openWebAddress(settings_.makerSite.updateCheckAddress());
}

QString TFrm_Main::selectedAddress() const {
    const QModelIndexList selected = lv1->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return {};
    }
    return results_->index(selected.first().row(), ResultModel::kAddressColumn).data().toString();
}

void TFrm_Main::lv1DblClick() {
    try {
        const QString address = selectedAddress();
        if (!address.isEmpty()) {
            openWebAddress(address);
        }
    } catch (...) {
        // Whatever goes wrong with a double click, the user is told nothing.
    }
}

void TFrm_Main::lv1ContextPopup(const QModelIndex& cell, const QPoint& at) {
    // As in a list control, the menu is about the row it was opened on, which it selects.
    if (cell.isValid()) {
        lv1->selectRow(cell.row());
    } else {
        lv1->clearSelection();
    }
    mnuCopy->setEnabled(cell.isValid());
    mnuOpen->setEnabled(cell.isValid());
    const bool anyRows = results_->rowCount() > 0;
    mnuExport->setEnabled(anyRows);
    mnuClear->setEnabled(anyRows);
    // Only one run at a time: the submit button is off while one goes.
    mnuRetry->setEnabled(Button1->isEnabled());
    pm1->popup(lv1->viewport()->mapToGlobal(at));
}

void TFrm_Main::mnuCopyClick() {
    const QString address = selectedAddress();
    if (!address.isEmpty()) {
        QApplication::clipboard()->setText(address);
    }
}

void TFrm_Main::mnuSettingsClick() {
    // Saved on OK; a run takes them when it starts.
    auto* dialog = new RunSettingsDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this] { runHandler(this, [this] { showNextRunMode(); }); });
    dialog->open();
}

QString askExportFile(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, TFrm_Main::tr("Export results"), QString(),
                                        TFrm_Main::tr("CSV (*.csv);;JSON lines (*.json)"));
}

void TFrm_Main::mnuExportClick() {
    const QString file = settings_.chooseExportFile(this);
    if (file.isEmpty()) {
        return;
    }
    const std::filesystem::path path = pathFromUtf8(file.toStdString());
    exportRows(results_->resultRows(), path, exportFormatFor(path));
}

void TFrm_Main::mnuClearClick() {
    results_->clear();
}

void TFrm_Main::mnuRetryClick() {
    std::optional<std::int64_t> id;
    if (const std::int64_t last = lastRun_; last != 0) {
        id = last;
    } else if (std::error_code error;
               settings_.journalFile && std::filesystem::exists(*settings_.journalFile, error)) {
        // No run made here yet: the journal's newest, which the tool may have made.
        id = journal::Journal(*settings_.journalFile, journal::Journal::Access::Read).lastRun();
    }
    if (!id) {
        QMessageBox none(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                         tr("No run has been recorded yet."), QMessageBox::Ok, this);
        none.exec();
        return;
    }
    startRecordedRun(*id, RecordedKind::RetryFailed);
}

void TFrm_Main::mnuHistoryClick() {
    auto* dialog =
        new RunHistoryDialog(settings_.journalFile,
                             {
                                 .canStart = [this] { return Button1->isEnabled(); },
                                 .start =
                                     [this](std::int64_t id, RecordedKind kind) {
                                         runHandler(this, [&] { startRecordedRun(id, kind); });
                                     },
                                 .chooseExportFile = settings_.chooseExportFile,
                             },
                             this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TFrm_Main::mnuSiteCheckClick() {
    const RunSettings settings = loadRunSettings();
    const std::string domain = edt1->text().trimmed().toStdString();
    if (domain.empty() && settings.site.url.empty()) {
        QMessageBox prompt(
            QMessageBox::Information, QString::fromUtf8(kPromptCaption),
            QString::fromUtf8(kEmptyDomainPrompt.data(), qsizetype(kEmptyDomainPrompt.size())),
            QMessageBox::Ok, this);
        prompt.exec();
        return;
    }
    auto* dialog =
        new SiteCheckDialog(announce::resolveSite(settings.site, domain), settings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TFrm_Main::mnuServicesClick() {
    const std::int64_t deadAfter = loadJournalRules().quarantineAfter.value_or(kDefaultDeadAfter);
    auto* dialog = new ServicesDialog(con1, settings_.journalFile, deadAfter,
                                      settings_.chooseExportFile, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

namespace {

// The journal a new run is recorded in; none, after a warning, when it cannot be had.
std::unique_ptr<journal::Journal> openJournal(const std::optional<std::filesystem::path>& file,
                                              WindowRunHost& host) {
    if (!file) {
        host.warn("no journal: the environment names no home for it (HOME)");
        return nullptr;
    }
    try {
        return std::make_unique<journal::Journal>(*file, journal::Journal::Access::Write);
    } catch (const std::exception& e) {
        host.warn(e.what());
        return nullptr;
    }
}

// Page URLs the journal says went to IndexNow a short while ago, left out again; none when it
// cannot say.
std::set<std::string> recentIndexNow(journal::Journal* journal) {
    if (journal == nullptr) {
        return {};
    }
    try {
        return journal->indexNowSubmittedSince(std::chrono::system_clock::now() -
                                               announce::kIndexNowResubmitWait);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void TFrm_Main::startRun() {
    RunSettings runSettings = loadRunSettings();
    // The site the announcing templates speak of defaults to the domain the run starts with.
    runSettings.site = announce::resolveSite(runSettings.site, edt1->text().toStdString());
    const JournalRules rules = loadJournalRules();
    launchRun(
        runSettings.mode, [this, runSettings, rules](WindowRunHost& host, std::stop_token stop) {
            const auto journal = openJournal(settings_.journalFile, host);
            const std::string domain = domain_.get();
            const RunOptions options =
                settings_.makeRunOptions(runSettings, {domain, recentIndexNow(journal.get())});
            const JournalUse use{
                .journal = journal.get(),
                .deadAfter = rules.quarantineAfter,
                .cooldown = rules.cooldown,
                .warn = [&host](const std::string& message) { host.warn(message); },
            };
            const JournaledResult result =
                runJournaled(con1, qry1, host, stop, options, runSettings, domain, use);
            if (result.run) {
                lastRun_ = *result.run;
            }
            return result.result;
        });
}

void TFrm_Main::startRecordedRun(std::int64_t id, RecordedKind kind) {
    if (!Button1->isEnabled()) {
        return;  // a run is going
    }
    if (!settings_.journalFile) {
        throw std::runtime_error(
            tr("There is no journal: the environment names no home for it.").toStdString());
    }
    // Read here, so that what cannot be sent is said before anything starts; the worker then
    // takes the journal over.
    auto journal =
        std::make_shared<journal::Journal>(*settings_.journalFile, journal::Journal::Access::Write);
    RecordedRun run = prepareRecordedRun(*journal, id, kind);
    if (kind == RecordedKind::RetryFailed && run.targets.empty()) {
        QMessageBox none(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                         tr("Run %1 has no failed rows.").arg(id), QMessageBox::Ok, this);
        none.exec();
        return;
    }
    const RunOptions options = settings_.makeRunOptions(
        run.settings, {run.summary.info.domain, recentIndexNow(journal.get())});
    launchRun(options.mode, [this, journal, run = std::move(run), options](
                                WindowRunHost& host, std::stop_token stop) mutable {
        const JournaledResult result =
            runRecorded(*journal, std::move(run), host, stop, options,
                        [&host](const std::string& message) { host.warn(message); });
        if (result.run) {
            lastRun_ = *result.run;
        }
        return result.result;
    });
}

void TFrm_Main::launchRun(
    EngineMode mode, std::function<RunResult(WindowRunHost& host, std::stop_token stop)> body) {
    showRunMode(mode);
    // Disabled until the run has closed the query, so two runs never share it.
    Button1->setEnabled(false);
    RunView view{
        .appendRows =
            [this](std::vector<ResultRow> rows) {
                runHandler(this, [&] { results_->appendRows(std::move(rows)); });
            },
        .setProgress =
            [this](const std::string& text) {
                runHandler(this, [&] { showProgress(utf8(text)); });
            },
        .finish = [this](const RunResult& result) { runHandler(this, [&] { finishRun(result); }); },
        .warn =
            [this](const std::string& message) {
                runHandler(this, [&] { showJournalWarning(utf8(message)); });
            },
    };
    try {
        worker_ = std::jthread(
            [this, view = std::move(view), body = std::move(body)](std::stop_token stop) {
                WindowRunHost host(domain_, this, view, stop);
                host.finish(body(host, stop));
            });
    } catch (const std::system_error&) {
        Button1->setEnabled(true);
        QMessageBox failed(QMessageBox::NoIcon, QString::fromUtf8(kApplicationTitle),
                           QStringLiteral("error"), QMessageBox::Ok, this);
        failed.exec();
    }
}

void TFrm_Main::showJournalWarning(const QString& detail) {
    // Once a window: a journal that cannot be written usually stays so, and runs go on anyway.
    if (std::exchange(journalWarned_, true)) {
        return;
    }
    auto* message = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(kPromptCaption),
        tr("The run history cannot be saved, so runs go on without being recorded.\n%1")
            .arg(detail),
        QMessageBox::Ok, this);
    message->setObjectName(QStringLiteral("journalWarning"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::NonModal);
    message->show();
}

QString TFrm_Main::modeText(EngineMode mode) {
    return tr("Mode: %1").arg(runModeText(mode));
}

void TFrm_Main::showNextRunMode() {
    const EngineMode mode = settings_.makeRunOptions(loadRunSettings(), {}).mode;
    // Back to the box's font first: another mode's name may need no narrowing.
    lblMode->setFont(grp1->font());
    lblMode->setText(modeText(mode));
    narrowToFit(lblMode, lblMode->width());
}

void TFrm_Main::showRunMode(EngineMode mode) {
    // Told by the panel's tooltip and to screen readers, so the panel's text is the progress alone;
    // it stays after the run, as the rows in the list are of that mode.
    const QString text = modeText(mode);
    progressPanel_->setToolTip(text);
    progressPanel_->setAccessibleDescription(text);
}

void TFrm_Main::showProgress(const QString& text) {
    // Back to the bar's own font first: a shorter text than the last may need no narrowing.
    if (progressPanel_->font() != stat1->font()) {
        progressPanel_->setFont(stat1->font());
    }
    progressPanel_->setText(text);
    narrowToFit(progressPanel_, progressPanel_->width());
}

void TFrm_Main::finishRun(const RunResult& result) {
    Button1->setEnabled(true);
    switch (result.end) {
        case RunEnd::Completed: {
            // Owned by no window and modal to nothing: the user may go on while it is up.
            auto* message =
                new QMessageBox(QMessageBox::Information, QString::fromUtf8(kPromptCaption),
                                utf8(kCompletionMessage), QMessageBox::Ok);
            message->setObjectName(QStringLiteral("completionMessage"));
            message->setAttribute(Qt::WA_DeleteOnClose);
            message->setWindowModality(Qt::NonModal);
            completionMessages_.removeAll(nullptr);
            completionMessages_.append(message);
            message->show();
            break;
        }
        case RunEnd::Failed:
            showApplicationError(this, utf8(result.error));
            break;
        case RunEnd::Stopped:
            break;
    }
}

bool TFrm_Main::placeOnDesktop() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return true;
    }
    // Before a window manager has framed the window its frame is unknown; a Windows frame is
    // assumed until then, and the window is placed again once the real frame is known.
    const QRect frame = frameGeometry();
    const bool framed = frame.size() != size();
    const QPoint place = centredTopLeft(primary->virtualSize(), framed ? frame.size() : kOuterSize,
                                        primary->geometry().topLeft());
    if (framed && frame.topLeft() == place) {
        return true;
    }
    move(place);
    return false;
}

void TFrm_Main::showEvent(QShowEvent* event) {
    // Only the first showing; restoring from the task bar is no new one.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        runHandler(this, [this] { FormShow(); });
        // A frame that a window manager adds comes when it gets round to it, and no event says
        // so; the window is then placed again until it sits centred by it.
        const bool framed = frameGeometry().size() != size();
        placeOnDesktop();
        if (!framed) {
            framePoll_.start();
        }
    }
    QMainWindow::showEvent(event);
}

void TFrm_Main::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    runHandler(this, [this] { FormResize(); });
}

void TFrm_Main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        runHandler(this, [this] { FormResize(); });
    }
}

void TFrm_Main::closeEvent(QCloseEvent* event) {
    runHandler(this, [this] { FormClose(); });
    event->accept();
}

bool TFrm_Main::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl3 && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            lbl3->rect().contains(mouse->position().toPoint())) {
            runHandler(this, [this] { lbl3Click(); });
        }
    } else if (watched == lv1 && event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu is about the selected row, wherever the pointer is.
        const QModelIndexList selected = lv1->selectionModel()->selectedRows();
        const QModelIndex cell = selected.isEmpty() ? QModelIndex() : selected.first();
        const QPoint at =
            cell.isValid() ? lv1->visualRect(cell).center() : lv1->viewport()->rect().center();
        runHandler(this, [&] { lv1ContextPopup(cell, at); });
        return true;
    } else if (watched == lv1->viewport()) {
        // Cast only once the type is known: the viewport sees every kind of event.
        if (event->type() == QEvent::MouseButtonPress &&
            !lv1->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid()) {
            // As in a list control, a click below the rows leaves none selected.
            lv1->clearSelection();
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            lv1DblClick();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace linkcaster::ui
