#include "ui/main_window/settings_dialog.h"

#include <algorithm>
#include <chrono>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "ui/main_window/application_error.h"
#include "ui/main_window/run_settings_store.h"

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
    RunSettings candidate = settings;
    set(candidate, value);
    if (ok && settingsProblems(candidate).empty()) {
        settings = candidate;
    } else {
        problems << problem;
    }
}

}  // namespace

QString runModeText(EngineMode mode) {
    return mode == EngineMode::Modern ? QStringLiteral("现代模式") : QStringLiteral("精确模式");
}

RunSettingsDialog::RunSettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      loaded_(loadRunSettings()) {
    setObjectName(QStringLiteral("runSettingsDialog"));
    setWindowTitle(QStringLiteral("运行设置"));
    if (parent != nullptr) {
        setFont(parent->font());
    }

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("runMode"));
    for (const EngineMode mode : {EngineMode::Exact, EngineMode::Modern}) {
        mode_->addItem(runModeText(mode), static_cast<int>(mode));
    }
    mode_->setCurrentIndex(mode_->findData(static_cast<int>(loaded_.mode)));
    inFlight_ = box("inFlight", QString::number(loaded_.inFlight), this);
    redirects_ = box("maxRedirects", QString::number(loaded_.maxRedirects), this);
    timeout_ = box("timeout", QString::number(loaded_.timeout.count()), this);
    userAgent_ = box("userAgent", QString::fromStdString(loaded_.userAgent), this);
    proxy_ = new QComboBox(this);
    proxy_->setObjectName(QStringLiteral("proxy"));
    proxy_->setEditable(true);
    proxy_->addItem(QStringLiteral("环境变量"), QStringLiteral("env"));
    proxy_->addItem(QStringLiteral("不使用代理"), QStringLiteral("none"));
    if (const int at = proxy_->findData(QString::fromStdString(proxySpelling(loaded_))); at >= 0) {
        proxy_->setCurrentIndex(at);
    } else {
        proxy_->setEditText(QString::fromStdString(loaded_.proxyUrl));
    }

    // What each box is for, in the window's own terse style.
    mode_->setToolTip(
        QStringLiteral("精确模式:逐个请求,与以往完全相同.\n"
                       "现代模式:支持https和跳转,同时发出多个请求."));
    inFlight_->setToolTip(
        QStringLiteral("现代模式同时发出的请求数,%1到%2.").arg(kMinInFlight).arg(kMaxInFlight));
    redirects_->setToolTip(
        QStringLiteral("现代模式最多跟随的跳转次数,0到%1.").arg(kMaxRedirectsLimit));
    timeout_->setToolTip(QStringLiteral("精确模式:读取超时.现代模式:连接超时和整个请求的超时."));
    userAgent_->setToolTip(QStringLiteral("现代模式发送的User-Agent."));
    proxy_->setToolTip(
        QStringLiteral("只有现代模式使用代理,精确模式从不使用.\n"
                       "环境变量:按http_proxy、https_proxy和no_proxy.\n"
                       "也可输入http://主机:端口或socks5://主机:端口."));
    // Room for a User-Agent of a usual length.
    userAgent_->setMinimumWidth(userAgent_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("运行方式(&M):"), mode_);
    form->addRow(QStringLiteral("同时请求数(&P):"), inFlight_);
    form->addRow(QStringLiteral("最多跳转次数(&R):"), redirects_);
    form->addRow(QStringLiteral("超时(毫秒)(&T):"), timeout_);
    form->addRow(QStringLiteral("User-Agent(&U):"), userAgent_);
    form->addRow(QStringLiteral("代理(&X):"), proxy_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &RunSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RunSettingsDialog::reject);
}

RunSettings RunSettingsDialog::fromBoxes(QStringList& problems) const {
    RunSettings settings = loaded_;
    settings.mode = static_cast<EngineMode>(mode_->currentData().toInt());
    takeNumber(
        inFlight_, settings, [](RunSettings& s, int n) { s.inFlight = n; },
        QStringLiteral("同时请求数必须是%1到%2之间的整数.").arg(kMinInFlight).arg(kMaxInFlight),
        problems);
    takeNumber(
        redirects_, settings, [](RunSettings& s, int n) { s.maxRedirects = n; },
        QStringLiteral("最多跳转次数必须是0到%1之间的整数.").arg(kMaxRedirectsLimit), problems);
    takeNumber(
        timeout_, settings,
        [](RunSettings& s, int ms) { s.timeout = std::chrono::milliseconds(ms); },
        QStringLiteral("超时必须是大于0的整数(毫秒)."), problems);
    {
        RunSettings candidate = settings;
        candidate.userAgent = userAgent_->text().toStdString();
        if (settingsProblems(candidate).empty()) {
            settings = candidate;
        } else {
            problems << QStringLiteral("User-Agent只能有一行,且不能含控制字符.");
        }
    }
    {
        // A choice's words stand for it; anything else typed is the proxy's URL.
        const int chosen = proxy_->findText(proxy_->currentText());
        setProxyFromSpelling(settings, chosen >= 0
                                           ? proxy_->itemData(chosen).toString().toStdString()
                                           : proxy_->currentText().trimmed().toStdString());
    }
    settings.perHost = std::min(settings.perHost, settings.inFlight);
    return settings;
}

void RunSettingsDialog::accept() {
    QStringList problems;
    const RunSettings settings = fromBoxes(problems);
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
        return;
    }
    runHandler(this, [&] {
        saveRunSettings(settings);
        QDialog::accept();
    });
}

}  // namespace linkcaster::ui
