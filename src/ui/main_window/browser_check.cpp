#include "ui/main_window/browser_check.h"

#include <QString>
#include <QTimer>
#include <QUrl>

#include "http/robots.h"
#include "verify/page_check.h"

#if LINKCASTER_WEB_ENGINE
#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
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

namespace {

// The proxy a run's setting names, as Qt gives it to the browser: a proxy URL's scheme, host and
// port (curl's 1080 when it names none); none for ProxyChoice::None.
QNetworkProxy browserProxy(ProxyChoice choice, const std::string& proxyUrl) {
    if (choice != ProxyChoice::Given) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QUrl url(QString::fromStdString(proxyUrl));
    const bool socks = url.scheme().startsWith(QLatin1String("socks5"), Qt::CaseInsensitive);
    return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                         static_cast<quint16>(url.port(1080)), url.userName(), url.password());
}

}  // namespace

// An off-the-record profile of its own, so that what the services' pages store stays nowhere;
// a page of its own for each job, so that nothing the last one still reports is taken for it.
// The profile is made again when the proxy changes: a profile's network takes the proxy as it is
// when the profile is made, and was seen to keep to it after the application's proxy changed.
struct BrowserCheck::Engine {
    Engine(QObject* owner, const std::string& userAgent)
        : userAgent(QString::fromStdString(userAgent)), timeout(new QTimer(owner)) {
        timeout->setSingleShot(true);
    }
    void makeProfile(QObject* owner) {
        profile = new QWebEngineProfile(owner);
        profile->setHttpUserAgent(userAgent);
    }
    const QString userAgent;
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;  // of the job going
    QTimer* timeout;
    // The proxy setting the profile was made with.
    std::optional<std::pair<ProxyChoice, std::string>> proxy;
};

bool BrowserCheck::available() {
    return true;
}

BrowserCheck::BrowserCheck(std::string userAgent, Done done, QObject* parent)
    : QObject(parent), userAgent_(std::move(userAgent)), done_(std::move(done)) {}

BrowserCheck::~BrowserCheck() {
    // Every page, those about to go too, before their profile, as Qt WebEngine asks.
    qDeleteAll(findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
    delete engine_;
}

void BrowserCheck::add(Job job) {
    jobs_.push_back(std::move(job));
    if (!busy_) {
        startNext();
    }
}

void BrowserCheck::useProxyOf(const Job& job) {
    auto wanted = std::pair(job.proxy, job.proxyUrl);
    if (engine_->proxy == wanted) {
        return;
    }
    // Qt WebEngine has no proxy of a profile's own: it takes the application's, or the system's
    // (which on Linux is the environment's, as curl reads it, unless a desktop names one).
    QNetworkProxyFactory::setUseSystemConfiguration(job.proxy == ProxyChoice::Environment);
    QNetworkProxy::setApplicationProxy(browserProxy(job.proxy, job.proxyUrl));
    // The pages of the profile before, those about to go too, before the profile itself.
    qDeleteAll(findChildren<QWebEnginePage*>(Qt::FindDirectChildrenOnly));
    delete engine_->profile;
    engine_->makeProfile(this);
    engine_->proxy = std::move(wanted);
}

void BrowserCheck::startNext() {
    if (jobs_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    if (engine_ == nullptr) {
        engine_ = new Engine(this, userAgent_);
        // A page that takes too long is left as the fetch found it.
        connect(engine_->timeout, &QTimer::timeout, this, [this] { finishCurrent(std::nullopt); });
    }
    useProxyOf(jobs_.front());
    auto* page = new QWebEnginePage(engine_->profile, this);
    engine_->page = page;
    // A proxy that asks who it is talking to is told what its URL says.
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [proxy = browserProxy(jobs_.front().proxy, jobs_.front().proxyUrl)](
                const QUrl&, QAuthenticator* login, const QString&) {
                login->setUser(proxy.user());
                login->setPassword(proxy.password());
            });
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool loaded) {
        if (page != engine_->page) {
            return;
        }
        if (!loaded) {
            finishCurrent(std::nullopt);
            return;
        }
        // The scripts get a moment to draw the page, then its document is read.
        QTimer::singleShot(kBrowserSettleTime, page, [this, page] {
            page->toHtml([this, page](const QString& html) {
                if (page == engine_->page) {
                    finishCurrent(html.toStdString());
                }
            });
        });
    });
    engine_->timeout->start(kBrowserLoadTimeout);
    page->load(QUrl(QString::fromStdString(jobs_.front().page)));
}

void BrowserCheck::finishCurrent(const std::optional<std::string>& html) {
    engine_->timeout->stop();
    engine_->page->deleteLater();
    engine_->page = nullptr;
    const Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (html) {
        done_(job, renderedCheck(job.before, job.page, *html, job.domain));
    }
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

void BrowserCheck::finishCurrent(const std::optional<std::string>&) {}

#endif

}  // namespace linkcaster::ui
