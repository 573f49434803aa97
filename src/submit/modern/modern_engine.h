#pragma once

#include <memory>
#include <string>

#include "announce/protocol.h"
#include "submit/engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"

namespace linkcaster {

// What one run's announcing needs beside its settings.
struct AnnounceContext {
    std::string domain;  // the run's, from which the site's defaults come
    // Page URLs submitted to IndexNow within announce::kIndexNowResubmitWait: left out this time.
    announce::UrlSet recentIndexNow{};
    // What the run read of the site before its rows (see announce::RunSite); none: not read.
    std::shared_ptr<const announce::SitePages> pages{};
    std::shared_ptr<const announce::FeedState> feed{};
    bool ledger = true;  // a journal keeps what each page was answered (announce::RunSite)
};

// False in a build without libcurl (the Windows build made with mingw-w64): a modern run there
// fails at its start with a message that says so.
bool modernEngineBuilt();

// Makes the modern engine of one run with `settings` (mode aside). The factory throws
// std::invalid_argument when settingsProblems finds any, std::runtime_error when the build lacks
// the engine or the library cannot start.
EngineFactory modernEngineFactory(RunSettings settings, AnnounceContext context = {});

// One scheduler for the modern runs of several domains at once: the requests in flight, those
// at one host and the holds on servers are counted across them all, while each run keeps its own
// rows, cookies and site. Each run goes on a thread of its own through one of `lanes` lanes, one
// run at a time on each. Throws as the factory does.
class ModernPool {
  public:
    ModernPool(const RunSettings& settings, int lanes);
    ~ModernPool();
    ModernPool(const ModernPool&) = delete;
    ModernPool& operator=(const ModernPool&) = delete;

    // The engine of the next run on `lane` (0 to lanes - 1), for the domain of `context`.
    EngineFactory factory(int lane, AnnounceContext context) const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace linkcaster
