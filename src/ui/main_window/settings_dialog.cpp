/*
 * Lets the user edit the run settings, the journal rules and the page checks, and saves them
 * together on OK. The constructor loads the stored values, then makes the boxes, explains them and
 * lays them out, in that order because the later steps use the boxes. On OK, accept gathers
 * everything through fromBoxes and rulesFromBoxes, which add what they refuse to one list of
 * problems. If that list holds anything, it is shown in one message and the dialog stays open;
 * otherwise the store functions write the values.
 */
#include "ui/main_window/settings_dialog.h"

#include <chrono>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "submit/service_health.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/browser_check.h"
#include "ui/main_window/run_settings_store.h"
#include "ui/main_window/site_settings_page.h"

namespace linkcaster::ui {

namespace {

QLineEdit* box(const char* name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Puts the whole number `edit` holds into the settings through `set` when the core accepts it
// there; otherwise adds `problem` and leaves the settings as they were.
template <typename Set>
void takeNumber(const QLineEdit* edit, RunSettings& settings, Set set, const QString& problem,
                QStringList& problems) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    // Tried on a copy, because the core judges the settings as a whole and a refused number must
    // not stay in them.
    RunSettings candidate = settings;
    set(candidate, value);
    // `ok` has to be asked too: unreadable text gives 0, which the core may well accept, as it
    // does for the most redirects, where 0 is in range.
    if (ok && settingsProblems(candidate).empty()) {
        settings = candidate;
    } else {
        problems << problem;
    }
}

// The whole number from `low` to `high` that `edit` holds, nullopt when it is empty; adds
// `problem` for anything else.
std::optional<int> optionalNumber(const QLineEdit* edit, int low, int high, const QString& problem,
                                  QStringList& problems) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    // With a range from 1, "0" and "abc" are problems, while an empty box was already answered
    // above as no number.
    if (!ok || value < low || value > high) {
        problems << problem;
        // The same answer as for an empty box. Callers tell the two apart by the list of problems,
        // which is why accept saves nothing while it has entries.
        return std::nullopt;
    }
    return value;
}

// Takes long long so that both an int and a count of minutes fit; no value gives an empty box,
// which optionalNumber reads back as none.
QString optionalText(std::optional<long long> value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

QString runModeText(EngineMode mode) {
    return mode == EngineMode::Modern ? RunSettingsDialog::tr("Modern mode")
                                      : RunSettingsDialog::tr("Exact mode");
}

QString runModeChoiceText(EngineMode mode) {
    return mode == EngineMode::Modern
               ? RunSettingsDialog::tr("Modern mode (many at once, https and redirects)")
               : RunSettingsDialog::tr("Exact mode (one at a time, fixed form, no redirects)");
}

QString runModeExplanation(EngineMode mode) {
    return mode == EngineMode::Modern
               ? RunSettingsDialog::tr(
                     "Supports https and redirects, and sends many requests at "
                     "once.")
               : RunSettingsDialog::tr(
                     "One request at a time, always sent in the same fixed "
                     "form; no https and no redirects.");
}

// What was loaded is kept beside the boxes: fromBoxes starts from loaded_, so a setting that has
// no box here goes back to the file as it came.
RunSettingsDialog::RunSettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      loaded_(loadRunSettings()),
      loadedRules_(loadJournalRules()) {
    setObjectName(QStringLiteral("runSettingsDialog"));
    setWindowTitle(tr("Run settings"));
    if (parent != nullptr) {
        setFont(parent->font());
    }
    makeBoxes();
    explainBoxes();
    layOut();
    // Connected after makeBoxes has set the stored mode, so that this first choice does not call
    // showMode before there is a layout. The call below then brings the explanation and the boxes
    // in line with it.
    connect(mode_, &QComboBox::currentIndexChanged, this, &RunSettingsDialog::showMode);
    showMode();
}

void RunSettingsDialog::makeBoxes() {
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("runMode"));
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        // The mode travels as the item's data, so chosenMode does not depend on the order of the
        // choices or on their translated words.
        mode_->addItem(runModeChoiceText(mode), static_cast<int>(mode));
    }
    mode_->setCurrentIndex(mode_->findData(static_cast<int>(loaded_.mode)));
    modeExplanation_ = new QLabel(this);
    modeExplanation_->setObjectName(QStringLiteral("runModeExplanation"));
    modeExplanation_->setWordWrap(true);
    inFlight_ = box("inFlight", QString::number(loaded_.inFlight), this);
    perHost_ = box("perHost", optionalText(loaded_.perHost), this);
    // Seen while the box is empty: the number that perHostLimit gives for the settings as loaded.
    perHost_->setPlaceholderText(QString::number(perHostLimit(loaded_)));
    redirects_ = box("maxRedirects", QString::number(loaded_.maxRedirects), this);
    timeout_ = box("timeout", QString::number(loaded_.timeout.count()), this);
    userAgent_ = box("userAgent", QString::fromStdString(loaded_.userAgent), this);
    proxy_ = new QComboBox(this);
    proxy_->setObjectName(QStringLiteral("proxy"));
    proxy_->setEditable(true);
    // The data of the two choices are spellings that setProxyFromSpelling understands; the words
    // shown are free to be translated.
    proxy_->addItem(tr("From the environment"), QStringLiteral("env"));
    proxy_->addItem(tr("No proxy"), QStringLiteral("none"));
    // The stored proxy is one of the two choices when its spelling matches their data. Otherwise
    // its URL goes into the edit field as if typed.
    if (const int at = proxy_->findData(QString::fromStdString(proxySpelling(loaded_))); at >= 0) {
        proxy_->setCurrentIndex(at);
    } else {
        proxy_->setEditText(QString::fromStdString(loaded_.proxyUrl));
    }

    quarantine_ = box("quarantineAfter", optionalText(loadedRules_.quarantineAfter), this);
    cooldown_ = box("cooldown",
                    optionalText(loadedRules_.cooldown
                                     ? std::optional<long long>(loadedRules_.cooldown->count())
                                     : std::nullopt),
                    this);
    verify_ = new QCheckBox(tr("&Verify the pages after submitting"), this);
    verify_->setObjectName(QStringLiteral("verifyAfterSubmit"));
    verify_->setChecked(loadVerifyAfterSubmit());
    // Where no browser check is available the box is not made and browser_ stays null.
    // explainBoxes, layOut and accept test for that before using it.
    if (BrowserCheck::available()) {
        browser_ = new QCheckBox(tr("Check pages drawn by scripts in a &browser"), this);
        browser_->setObjectName(QStringLiteral("browserCheck"));
        browser_->setChecked(loadBrowserCheck());
    }
}

void RunSettingsDialog::explainBoxes() {
    // What each box is for, in the window's own terse style.
    inFlight_->setToolTip(tr("Requests the modern mode sends at once, %1 to %2.")
                              .arg(kMinInFlight)
                              .arg(kMaxInFlight));
    perHost_->setToolTip(
        tr("Requests the modern mode sends to one host at once, 1 to requests at once; empty for "
           "the default."));
    quarantine_->setToolTip(
        tr("A service dead in each of its last N runs is not sent (1 to %1); empty: every service "
           "is sent.")
            .arg(kMaxDeadAfter));
    cooldown_->setToolTip(
        tr("A service that succeeded for the domain less than this many minutes ago is not sent "
           "(1 to %1); empty: no cooldown.")
            .arg(kMaxCooldownMinutes));
    redirects_->setToolTip(
        tr("Redirects the modern mode follows at most, 0 to %1.").arg(kMaxRedirectsLimit));
    timeout_->setToolTip(
        tr("Exact mode: the read time-out. Modern mode: one budget for the whole row, "
           "redirects and a Retry-After wait included."));
    userAgent_->setToolTip(tr("The User-Agent the modern mode sends."));
    verify_->setToolTip(
        tr("Each page a service answered with success is fetched right after, with the modern "
           "mode's client, to see whether it links to the domain and may be indexed."));
    if (browser_ != nullptr) {
        browser_->setToolTip(
            tr("A page whose content its scripts draw is loaded in the background in a browser "
               "that shows nothing, and its links are looked for in what the scripts drew."));
    }
    proxy_->setToolTip(
        tr("Only the modern mode uses a proxy; the exact mode never does.\n"
           "Environment: http_proxy, https_proxy and no_proxy.\n"
           "Or type http://host:port or socks5://host:port."));
    // Room for a User-Agent of a usual length.
    userAgent_->setMinimumWidth(userAgent_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
}

void RunSettingsDialog::layOut() {
    // The run's own settings on one page, the site announcing templates speak of on another.
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("settingsPages"));
    // The page tabs are in the Tab chain, and Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp
    // turn the pages from any box, before a box (the mode box) can take the keys for itself.
    tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
    // Adding the count before the remainder keeps the index from going negative: with two pages,
    // turning back from page 0 gives (0 - 1 + 2) % 2 = 1, the last page.
    const auto turn = [tabs](int by) {
        tabs->setCurrentIndex((tabs->currentIndex() + by + tabs->count()) % tabs->count());
    };
    // Shift+Tab reaches Qt as Backtab on some systems and as Tab with Shift on others, so both
    // spellings turn back.
    const std::pair<QKeySequence, int> turns[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [keys, by] : turns) {
        auto* shortcut = new QShortcut(keys, this);
        // Lets the keys work while the dialog or any widget inside it has the focus, not just the
        // page tabs.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // `by = by` makes an ordinary variable of the structured binding for the lambda to copy.
        // `turn` is copied as well, since both locals are gone when the shortcut fires.
        connect(shortcut, &QShortcut::activated, tabs, [turn, by = by] { turn(by); });
    }
    auto* runPage = new QWidget(tabs);
    // The boxes were made as children of the dialog; adding them to this form moves them onto the
    // page, which then owns them.
    auto* form = new QFormLayout(runPage);
    // addRow ties the label to its box, so Alt with the marked letter moves the focus there. The
    // marked letters in these rows and check boxes differ from one another; a new row needs one
    // not yet used.
    form->addRow(tr("&Mode:"), mode_);
    form->addRow(QString(), modeExplanation_);
    form->addRow(tr("Requests at &once:"), inFlight_);
    form->addRow(tr("Requests to one &host:"), perHost_);
    form->addRow(tr("Most &redirects:"), redirects_);
    form->addRow(tr("&Time-out (ms):"), timeout_);
    form->addRow(tr("&User-Agent:"), userAgent_);
    form->addRow(tr("Pro&xy:"), proxy_);
    form->addRow(tr("&Quarantine after (runs):"), quarantine_);
    form->addRow(tr("&Cooldown (minutes):"), cooldown_);
    form->addRow(QString(), verify_);
    if (browser_ != nullptr) {
        form->addRow(QString(), browser_);
    }

    // Qt's own translation words the buttons.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Gets the loaded settings to fill its own boxes; fromBoxes later asks it to put them back
    // through takeInto.
    site_ = new SitePage(loaded_, tabs);
    tabs->addTab(runPage, tr("Run"));
    tabs->addTab(site_, tr("Site"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(tabs);
    outer->addWidget(buttons);
    // Goes to the dialog's own accept, which checks and saves first and closes the dialog only
    // when that worked.
    connect(buttons, &QDialogButtonBox::accepted, this, &RunSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RunSettingsDialog::reject);
}

EngineMode RunSettingsDialog::chosenMode() const {
    // Undoes the cast to int with which makeBoxes stored the mode.
    return static_cast<EngineMode>(mode_->currentData().toInt());
}

void RunSettingsDialog::showMode() {
    const EngineMode mode = chosenMode();
    modeExplanation_->setText(runModeExplanation(mode));
    // The other mode's sentence may take more lines: the dialog grows so that none is cut.
    if (layout() != nullptr) {
        // The layout has to be worked out again first, or sizeHint would still speak of the old
        // sentence. expandedTo takes the larger of each measure: a dialog of 400 by 300 with a
        // hint of 380 by 340 becomes 400 by 340, so it does not shrink when the mode changes back.
        layout()->activate();
        resize(size().expandedTo(sizeHint()));
    }
    // The exact run takes only the time-out; what it would ignore cannot be typed into.
    for (QLineEdit* modernOnly : {inFlight_, perHost_, redirects_, userAgent_}) {
        // A box turned off keeps its text, and fromBoxes still reads and checks it, so these
        // values are saved in exact mode too.
        modernOnly->setEnabled(mode == EngineMode::Modern);
    }
}

RunSettings RunSettingsDialog::fromBoxes(QStringList& problems) const {
    RunSettings settings = loaded_;
    settings.mode = chosenMode();
    // Taken before the requests to one host, whose upper bound it is. If this number is refused,
    // the check below goes by the loaded one.
    takeNumber(
        inFlight_, settings, [](RunSettings& s, int n) { s.inFlight = n; },
        tr("Requests at once must be a whole number from %1 to %2.")
            .arg(kMinInFlight)
            .arg(kMaxInFlight),
        problems);
    {
        // Empty is the default, which follows requests at once.
        const QString text = perHost_->text().trimmed();
        // Starts as true because an empty box skips toInt, which would otherwise set it.
        bool ok = true;
        RunSettings candidate = settings;
        candidate.perHost = text.isEmpty() ? std::nullopt : std::optional<int>(text.toInt(&ok));
        // Judged with the number at once just taken: with 5 at once, 5 to one host is the most
        // that fits and 6 is refused.
        if (ok && settingsProblems(candidate).empty()) {
            settings = candidate;
        } else {
            problems << tr(
                "Requests to one host must be empty or a whole number from 1 to "
                "requests at once.");
        }
    }
    takeNumber(
        redirects_, settings, [](RunSettings& s, int n) { s.maxRedirects = n; },
        tr("Most redirects must be a whole number from 0 to %1.").arg(kMaxRedirectsLimit),
        problems);
    takeNumber(
        timeout_, settings,
        [](RunSettings& s, int ms) { s.timeout = std::chrono::milliseconds(ms); },
        tr("The time-out must be a whole number of milliseconds above 0."), problems);
    {
        RunSettings candidate = settings;
        // Taken as typed, without trimming, unlike the number boxes; the core decides whether it
        // will do.
        candidate.userAgent = userAgent_->text().toStdString();
        if (settingsProblems(candidate).empty()) {
            settings = candidate;
        } else {
            problems << tr("The User-Agent must be one line without control characters.");
        }
    }
    {
        // A choice's words stand for it; anything else typed is the proxy's URL.
        const int chosen = proxy_->findText(proxy_->currentText());
        setProxyFromSpelling(settings, chosen >= 0
                                           ? proxy_->itemData(chosen).toString().toStdString()
                                           : proxy_->currentText().trimmed().toStdString());
    }
    // The site page adds its refusals to the same list, so one message covers both pages.
    site_->takeInto(settings, problems);
    return settings;
}

JournalRules RunSettingsDialog::rulesFromBoxes(QStringList& problems) const {
    JournalRules rules;
    rules.quarantineAfter =
        optionalNumber(quarantine_, 1, kMaxDeadAfter,
                       tr("Quarantine after must be empty or a whole number of runs from 1 to %1.")
                           .arg(kMaxDeadAfter),
                       problems);
    // A refused cooldown comes back as none, just like an empty one, and leaves the rule off in
    // the result. That result is not saved, because the problem is in the list by then.
    if (const auto minutes = optionalNumber(
            cooldown_, 1, kMaxCooldownMinutes,
            tr("The cooldown must be empty or a whole number of minutes from 1 to %1.")
                .arg(kMaxCooldownMinutes),
            problems)) {
        rules.cooldown = std::chrono::minutes(*minutes);
    }
    return rules;
}

void RunSettingsDialog::accept() {
    QStringList problems;
    const RunSettings settings = fromBoxes(problems);
    const JournalRules rules = rulesFromBoxes(problems);
    // Asked only when the boxes raised nothing, so that the same fault is not told twice, once in
    // the dialog's words and once in the core's.
    if (problems.isEmpty()) {
        // A rule the boxes above do not know of still counts, in the core's own words.
        for (const std::string& problem : settingsProblems(settings)) {
            problems << withFullStop(QString::fromStdString(problem));
        }
    }
    if (!problems.isEmpty()) {
        QMessageBox refused(QMessageBox::Warning, QString::fromUtf8(kPromptCaption),
                            problems.join(QLatin1Char('\n')), QMessageBox::Ok, this);
        refused.exec();
        // Returns without calling QDialog::accept, so the dialog stays open with what was typed.
        return;
    }
    // Closing comes last: a save that throws leaves this block before QDialog::accept, so the
    // dialog is not closed as if all were stored. What the earlier calls wrote stays in the file,
    // as each of them syncs for itself.
    runHandler(this, [&] {
        saveRunSettings(settings);
        saveJournalRules(rules);
        saveVerifyAfterSubmit(verify_->isChecked());
        // Without the box the stored choice is left alone and not overwritten with off.
        if (browser_ != nullptr) {
            saveBrowserCheck(browser_->isChecked());
        }
        QDialog::accept();
    });
}

}  // namespace linkcaster::ui
