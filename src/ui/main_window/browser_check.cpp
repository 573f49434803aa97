#include "ui/main_window/browser_check.h"

#include <QString>
#include <QTimer>
#include <QUrl>

#include "http/robots.h"
#include "verify/page_check.h"

#if LINKCASTER_WEB_ENGINE
#include <QWebEnginePage>
#include <QWebEngineProfile>
#endif

namespace linkcaster::ui {

journal::PageCheckRecord renderedCheck(const journal::PageCheckRecord& before,
                                       const std::string& page, const std::string& html,
                                       const std::string& domain) {
    verify::FetchedPage drawn;
    drawn.url = page;
    drawn.status = 200;
    drawn.contentType = "text/html; charset=utf-8";
    drawn.body = html;
    // robots.txt and the headers were read with the page; the document adds what scripts put in.
    const verify::PageCheck check = verify::checkPage(drawn, domain, http::RobotsRules{});
    journal::PageCheckRecord after = before;
    after.link = std::string(verify::linkStateName(check.link));
    after.anchor = check.anchor;
    after.links = static_cast<std::int64_t>(check.links);
    if (before.indexable && !check.indexable) {
        after.indexable = false;
        after.blockedBy = std::string(verify::blockedByName(check.blockedBy));
        after.canonical = check.canonical;
    }
    return after;
}

#if LINKCASTER_WEB_ENGINE

// An off-the-record profile of its own, so that what the services' pages store stays nowhere.
struct BrowserCheck::Engine {
    explicit Engine(QObject* owner, const std::string& userAgent)
        : profile(new QWebEngineProfile(owner)),
          page(new QWebEnginePage(profile, owner)),
          timeout(new QTimer(owner)) {
        profile->setHttpUserAgent(QString::fromStdString(userAgent));
        timeout->setSingleShot(true);
    }
    QWebEngineProfile* profile;
    QWebEnginePage* page;
    QTimer* timeout;
};

bool BrowserCheck::available() {
    return true;
}

BrowserCheck::BrowserCheck(std::string userAgent, Done done, QObject* parent)
    : QObject(parent), userAgent_(std::move(userAgent)), done_(std::move(done)) {}

BrowserCheck::~BrowserCheck() {
    if (engine_ != nullptr) {
        // The page before its profile, as Qt WebEngine asks.
        delete engine_->page;
        delete engine_;
    }
}

void BrowserCheck::add(Job job) {
    jobs_.push_back(std::move(job));
    if (!busy_) {
        startNext();
    }
}

void BrowserCheck::startNext() {
    if (jobs_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    if (engine_ == nullptr) {
        engine_ = new Engine(this, userAgent_);
        connect(engine_->page, &QWebEnginePage::loadFinished, this, [this](bool) {
            // The scripts get a moment to draw the page, then its document is read.
            QTimer::singleShot(kBrowserSettleTime, this, [this] {
                engine_->page->toHtml(
                    [this](const QString& html) { finishCurrent(html.toStdString()); });
            });
        });
        connect(engine_->timeout, &QTimer::timeout, this, [this] {
            engine_->page->triggerAction(QWebEnginePage::Stop);
            jobs_.pop_front();
            startNext();
        });
    }
    engine_->timeout->start(kBrowserLoadTimeout);
    engine_->page->load(QUrl(QString::fromStdString(jobs_.front().page)));
}

void BrowserCheck::finishCurrent(const std::string& html) {
    if (jobs_.empty() || !engine_->timeout->isActive()) {
        return;  // the page timed out meanwhile
    }
    engine_->timeout->stop();
    const Job job = std::move(jobs_.front());
    jobs_.pop_front();
    done_(job, renderedCheck(job.before, job.page, html, job.domain));
    startNext();
}

#else

struct BrowserCheck::Engine {};

bool BrowserCheck::available() {
    return false;
}

BrowserCheck::BrowserCheck(std::string userAgent, Done done, QObject* parent)
    : QObject(parent), userAgent_(std::move(userAgent)), done_(std::move(done)) {}

BrowserCheck::~BrowserCheck() = default;

void BrowserCheck::add(Job) {}

void BrowserCheck::startNext() {}

void BrowserCheck::finishCurrent(const std::string&) {}

#endif

}  // namespace linkcaster::ui
