#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "journal/page_check_record.h"
#include "submit/run_settings.h"

namespace linkcaster::ui {

// How long a page may take to load in the browser before it is left as it was.
inline constexpr std::chrono::seconds kBrowserLoadTimeout{20};
// How long a loaded page's scripts get to draw it before its document is read.
inline constexpr std::chrono::milliseconds kBrowserSettleTime{600};

// 用浏览器核验: pages whose content their scripts draw, loaded one after the other in an
// off-screen browser page (Qt WebEngine), their document as the scripts left it read by the same
// check as any page's. A build without Qt WebEngine has none, and those rows stay as they are.
class BrowserCheck final : public QObject {
    Q_OBJECT

  public:
    struct Job {
        int row = 0;
        int generation = 0;    // of the list when the job was made
        std::int64_t run = 0;  // the journal's run of the row; 0: not recorded
        std::string page;
        std::string domain;
        journal::PageCheckRecord before;  // the check that found the page drawn by scripts
        // Where the page is fetched through: the run's proxy setting when the job was made.
        ProxyChoice proxy = ProxyChoice::Environment;
        std::string proxyUrl;
    };
    // A job done: its check, from the browser's document, as the journal keeps it.
    using Done = std::function<void(const Job& job, journal::PageCheckRecord check)>;

    BrowserCheck(std::string userAgent, Done done, QObject* parent);
    ~BrowserCheck() override;

    // Whether this build can look at pages with a browser.
    static bool available();
    void add(Job job);

  private:
    // Makes the browser go through `job`'s proxy; a new profile when that is not the one before.
    void useProxyOf(const Job& job);
    void startNext();
    // The job going ends: checked in `html`, its document, or left as it was without one.
    void finishCurrent(const std::optional<std::string>& html);

    struct Engine;

    const std::string userAgent_;
    const Done done_;
    std::deque<Job> jobs_;
    Engine* engine_ = nullptr;  // made for the first job
    bool busy_ = false;
};

// The check of a page as the browser drew it (`html`, its document serialised), from `before`,
// the check of the same page as fetched: the links are the document's; it may be indexed only
// when neither says otherwise.
journal::PageCheckRecord renderedCheck(const journal::PageCheckRecord& before,
                                       const std::string& page, const std::string& html,
                                       const std::string& domain);

}  // namespace linkcaster::ui
