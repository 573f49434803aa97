#include "ui/main_window/site_check_dialog.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "announce/indexnow.h"
#include "announce/site_check.h"
#include "text/ascii.h"
#include "ui/main_window/application_error.h"
#include "ui/main_window/reason_text.h"

namespace linkcaster::ui {

namespace {

QPixmap warningPixmap(QWidget* widget) {
    const int size = widget->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, widget);
    return widget->style()
        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget)
        .pixmap(size);
}

QString blockedText(const std::vector<IndexingBlock>& blocks) {
    QStringList why;
    for (const IndexingBlock block : blocks) {
        why << indexingBlockText(block);
    }
    return SiteCheckDialog::tr("The site forbids indexing: %1.")
        .arg(why.join(
            QCoreApplication::translate("ReasonText", ", ", "between a reason and its notes")));
}

// A fetch without a status is no success either. 200 and 299 both count; 301 and 404 do not.
bool isSuccess(const SiteFetch& fetch) {
    return fetch.status && *fetch.status >= 200 && *fetch.status <= 299;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

QStringList siteReportLines(const SiteReport& report, const announce::Site& site) {
    QStringList lines;
    const SiteFetch& home = report.home;
    if (home.failure) {
        lines << SiteCheckDialog::tr("Site %1 did not answer: %2")
                     .arg(qs(home.url), chineseText(*home.failure));
    } else {
        const bool https = home.finalUrl.starts_with("https://");
        lines << SiteCheckDialog::tr("Site %1 answered status %2 at %3 (%4, host %5)")
                     .arg(qs(home.url), QString::number(*home.status), qs(home.finalUrl),
                          https ? SiteCheckDialog::tr("https") : SiteCheckDialog::tr("not https"),
                          qs(announce::hostOf(home.finalUrl)));
    }
    const SiteFetch& robots = report.robots;
    if (robots.failure) {
        lines << SiteCheckDialog::tr("robots.txt did not answer: %1")
                     .arg(chineseText(*robots.failure));
    } else if (!isSuccess(robots)) {
        lines << SiteCheckDialog::tr("robots.txt: none (status %1)").arg(*robots.status);
    } else if (announce::robotsDisallowsAll(robots.body)) {
        lines << SiteCheckDialog::tr("robots.txt disallows everything for all agents");
    } else {
        lines << SiteCheckDialog::tr("robots.txt does not disallow everything");
    }
    if (!report.answered()) {
        lines << SiteCheckDialog::tr("noindex: unknown, the page did not answer");
    } else {
        const bool meta = announce::pageSaysNoindex(home.body);
        const bool header = home.noindexHeader;
        lines << (meta && header
                      ? SiteCheckDialog::tr("The page says noindex (meta robots and X-Robots-Tag)")
                  : meta   ? SiteCheckDialog::tr("The page says noindex (meta robots)")
                  : header ? SiteCheckDialog::tr("The page says noindex (X-Robots-Tag)")
                  : home.cut
                      ? SiteCheckDialog::tr(
                            "The page does not say noindex in its first %1 MiB, all that is read")
                            .arg(kMaxSitePage / (1024 * 1024))
                      : SiteCheckDialog::tr("The page does not say noindex"));
        if (!meta && !header && !home.noindexOnlyFor.empty()) {
            QStringList crawlers;
            for (const auto& crawler : home.noindexOnlyFor) {
                crawlers << qs(crawler);
            }
            lines << SiteCheckDialog::tr("X-Robots-Tag says noindex to %1 only")
                         .arg(crawlers.join(QStringLiteral(", ")));
        }
    }
    if (report.keyFile) {
        const SiteFetch& key = *report.keyFile;
        if (key.failure) {
            lines << SiteCheckDialog::tr("Key file %1 did not answer: %2")
                         .arg(qs(key.url), chineseText(*key.failure));
        } else if (!isSuccess(key)) {
            lines << SiteCheckDialog::tr("Key file %1 answered status %2: it does not hold the key")
                         .arg(qs(key.url))
                         .arg(*key.status);
        } else if (announce::keyFileMatches(key.body, site.indexNowKey)) {
            lines << SiteCheckDialog::tr("Key file %1 holds the key").arg(qs(key.url));
        } else {
            lines << SiteCheckDialog::tr("Key file %1 holds '%2', not the key")
                         .arg(qs(key.url), qs(std::string(text::trim(key.body)).substr(0, 64)));
        }
    }
    return lines;
}

SiteCheckDialog::SiteCheckDialog(announce::Site site, RunSettings settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("siteCheckDialog"));
    setWindowTitle(tr("Site check"));
    if (parent != nullptr) {
        setFont(parent->font());
    }
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("siteCheckReport"));
    report_->setReadOnly(true);
    report_->setPlainText(tr("Checking %1 ...").arg(qs(site.url)));
    report_->setMinimumWidth(report_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 72);
    warningIcon_ = new QLabel(this);
    warningIcon_->setObjectName(QStringLiteral("siteCheckWarningIcon"));
    warningIcon_->setPixmap(warningPixmap(this));
    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("siteCheckWarning"));
    warning_->setWordWrap(true);
    auto* warningRow = new QHBoxLayout;
    warningRow->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningRow->addWidget(warning_, 1);
    warningIcon_->hide();
    warning_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(report_);
    layout->addLayout(warningRow);
    layout->addWidget(buttons);
    worker_ = std::jthread([this, site = std::move(site),
                            settings = std::move(settings)](std::stop_token stop) {
        QStringList lines;
        std::vector<IndexingBlock> blocks;
        try {
            const SiteReport report = checkSite(site, settings, stop);
            lines = siteReportLines(report, site);
            blocks = indexingBlocks(report, site);
        } catch (const std::exception& e) {
            lines << QString::fromStdString(e.what());
        }
        if (!stop.stop_requested()) {
            // Posted events die with the dialog, which waits for this thread first.
            QMetaObject::invokeMethod(
                this, [this, lines, blocks] { showLines(lines, blocks); }, Qt::QueuedConnection);
        }
    });
}

SiteCheckDialog::~SiteCheckDialog() {
    // Asks first, then waits: destroying the dialog takes as long as checkSite needs to return
    // after the stop request.
    worker_.request_stop();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void SiteCheckDialog::showLines(const QStringList& lines,
                                const std::vector<IndexingBlock>& blocks) {
    report_->setPlainText(lines.join(QLatin1Char('\n')));
    if (!blocks.empty()) {
        warning_->setText(blockedText(blocks));
        warningIcon_->show();
        warning_->show();
    }
}

QString indexingBlockText(IndexingBlock block) {
    switch (block) {
        case IndexingBlock::RobotsDisallowAll:
            return SiteCheckDialog::tr("robots.txt disallows everything for all agents");
        case IndexingBlock::PageNoindex:
            return SiteCheckDialog::tr("the page says noindex");
        case IndexingBlock::KeyMismatch:
            return SiteCheckDialog::tr("the key file does not hold the IndexNow key");
    }
    return {};
}

void askBeforeAnnouncing(QWidget* window, const std::vector<IndexingBlock>& blocks,
                         std::function<void(bool)> answer) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QString::fromUtf8(kPromptCaption),
        blockedText(blocks) + QLatin1Char('\n') + SiteCheckDialog::tr("Announce it all the same?"),
        QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("siteForbidsIndexing"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* anyway =
        box->addButton(SiteCheckDialog::tr("&Submit anyway"), QMessageBox::AcceptRole);
    box->addButton(SiteCheckDialog::tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(anyway);
    // Once: the button clicked, or no button when the box goes without one.
    auto told = std::make_shared<bool>(false);
    const auto tell = [told, answer = std::move(answer)](bool yes) {
        if (!std::exchange(*told, true)) {
            answer(yes);
        }
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [tell, anyway](QAbstractButton* clicked) { tell(clicked == anyway); });
    QObject::connect(box, &QObject::destroyed, [tell] { tell(false); });
    box->open();
}

}  // namespace linkcaster::ui
