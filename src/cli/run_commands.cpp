#include "cli/run_commands.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/list_file.h"
#include "cli/output.h"
#include "cli/stream_host.h"
#include "cli/verify_format.h"
#include "console/text.h"
#include "db/link_database.h"
#include "db/template_query.h"
#include "journal/location.h"
#include "run/run_options.h"
#include "run/run_service.h"
#include "run/verifying_host.h"
#include "submit/engine.h"
#include "submit/modern/modern_engine.h"
#include "submit/service_health.h"
#include "submit/substitution.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

// The engine of a dry run: every address becomes a row without a request.
class DryRunEngine final : public Engine {
  public:
    // A few rows at a time, so each is written soon after it is known and none is kept.
    static constexpr std::size_t kBatch = 64;

    std::size_t room() const override { return kBatch - rows_.size(); }
    void start(std::int32_t sequence, std::string address) override {
        rows_.push_back({sequence, std::move(address), false});
    }
    bool busy() const override { return !rows_.empty(); }
    std::vector<ResultRow> wait(std::stop_token) override {
        std::vector<ResultRow> rows;
        rows.reserve(kBatch);
        rows_.swap(rows);
        return rows;
    }

  private:
    std::vector<ResultRow> rows_;
};

RowStyle rowStyle(const CliOptions& options) {
    return {.json = options.json, .reason = options.reason, .dryRun = options.dryRun};
}

// The service's warnings on standard error, through the host once it is there.
RunWarn warnTo(StreamHost& host) {
    return [&host](const RunWarning& warning) { host.warn(warning.message); };
}

// The same before any host is there: straight to standard error.
RunWarn warnOnStandardError(CliStreams streams) {
    return [streams](const RunWarning& warning) { reportWarning(streams, warning.message); };
}

struct DomainEnd {
    int code;
    bool last;  // no further domain is to run: stopped, or standard output failed
};

// Makes a run's source and recorder and runs it, once the stop deadline watches.
using RunBody = std::function<RunResult(StreamHost& host, std::stop_token runStop)>;

// One run for `domain` made by `body`, its rows and end written to `streams`.
DomainEnd runShown(const CliOptions& options, const std::string& domain, std::string summaryPrefix,
                   CliStreams streams, std::stop_token stop, const RunBody& body,
                   std::timed_mutex* sharedOutput = nullptr) {
    // Stopped from outside, or by the host when standard output takes no more.
    std::stop_source runStop;
    RowStyle style = rowStyle(options);
    if (options.domainsAtOnce > 0) {
        style.domain = domain;
    }
    StreamHost host(std::move(style), domain, std::move(summaryPrefix), streams, runStop,
                    sharedOutput);
    RunResult result;
    {
        const StopWatch watch(stop, runStop, host, streams.endProcess);
        result = body(host, runStop.get_token());
    }
    host.flushRows();
    if (const int error = host.writeError(); error != 0) {
        const auto [code, message] = outputFailure(error);
        host.finish(message);
        return {code, true};
    }
    switch (result.end) {
        case RunEnd::Completed:
            if (options.dryRun) {
                host.finish({});
            } else {
                host.finish(kCompletionMessage, true);
            }
            return {0, false};
        case RunEnd::Failed:
            host.finish(std::string(kProgramPrefix) + console::printable(result.error));
            return {1, false};
        case RunEnd::Stopped:
            break;
    }
    host.finish(std::string(kProgramPrefix) + "stopped");
    return {kExitStopped, true};
}

// The summary's suggestion of a quarantine when the journal, this run included, finds any dead.
std::string quarantineNote(std::size_t dead) {
    const std::string n = std::to_string(kDefaultDeadAfter);
    return "; " + std::to_string(dead) + (dead == 1 ? " template" : " templates") +
           " dead in each of the last " + n + " runs: --quarantine-after " + n + " leaves " +
           (dead == 1 ? "it" : "them") + " out";
}

// The run `send` makes through `host` with `settings` (the run's), each success row checked as
// soon as it succeeds when the options ask for it (--verify): the checks take their share of the
// in-flight number (made by `shared` when given: --domains-at-once), are kept with the run's rows
// and counted in the summary.
JournaledResult withChecks(const CliOptions& options, const RunSettings& settings, StreamHost& host,
                           std::stop_token runStop,
                           const std::function<JournaledResult(RunHost&, const RunSettings&)>& send,
                           PageCheckPool* shared) {
    if (!options.verify) {
        return send(host, settings);
    }
    CheckedRun checked = sendWithPageChecks(settings, host, runStop, send, shared);
    if (checked.checkerFailed) {
        checked.sent.result.error.insert(0, "--verify: ");
        return checked.sent;
    }
    CheckCounts counts;
    std::int64_t made = 0;
    for (const auto& [link, n] : checked.checks) {
        counts.add(link, n);
        made += n;
    }
    host.noteInSummary("; checked " + std::to_string(made) + ": " + counts.text());
    return checked.sent;
}

// One domain's run, recorded in `journal` when there is one.
DomainEnd runDomain(const CliOptions& options, const NewRun& run, const std::string& domain,
                    std::string summaryPrefix, CliStreams streams, std::stop_token stop,
                    journal::Journal* journal, std::timed_mutex* sharedOutput = nullptr,
                    PageCheckPool* sharedChecks = nullptr) {
    return runShown(
        options, domain, std::move(summaryPrefix), streams, stop,
        [&](StreamHost& host, std::stop_token runStop) {
            // The program's own database may be an installed program's, kept in its data directory.
            LinkDatabase database = options.database
                                        ? LinkDatabase(std::filesystem::absolute(*options.database))
                                        : LinkDatabase(LinkDatabase::defaultPlaces());
            TemplateQuery query(database);
            const auto send = [&](RunHost& shown, const RunSettings& settings) {
                NewRun sent = run;
                sent.settings = settings;
                return runNew(database, query, shown, runStop, sent, domain, journal, warnTo(host));
            };
            const JournaledResult journaled =
                withChecks(options, run.settings, host, runStop, send, sharedChecks);
            if (journaled.run && !options.deadAfter && journaled.result.end == RunEnd::Completed) {
                const auto dead = deadTemplateCount(database, *journal, domain, warnTo(host));
                if (dead && *dead > 0) {
                    host.noteInSummary(quarantineNote(*dead));
                }
            }
            return journaled.result;
        },
        sharedOutput);
}

// The journal's file: --journal's, else the user's; none when the environment names no home.
std::optional<std::filesystem::path> journalPlace(const CliOptions& options) {
    return options.journal ? options.journal : journal::defaultJournalFile();
}

// The run as the options ask for it.
NewRun newRun(const CliOptions& options) {
    NewRun run{
        .settings = options.settings,
        .deadAfter = options.includeQuarantined ? std::nullopt : options.deadAfter,
        .cooldown = options.cooldown,
    };
    if (options.dryRun) {
        run.readSite = false;
        run.makeOptions = [](const RunSettings& settings, AnnounceContext context) {
            RunOptions made = runOptionsWith(settings, std::move(context));
            made.engine = [](std::stop_token) { return std::make_unique<DryRunEngine>(); };
            return made;
        };
    }
    return run;
}

// --domains-at-once: the domains on `lanes` threads, each taking the next domain not yet run,
// every run's requests through one pool. Each thread has a journal connection of its own, as two
// programs would.
int runDomainsAtOnce(const CliOptions& options, const NewRun& run,
                     const std::vector<std::string>& domains, CliStreams streams,
                     std::stop_token stop) {
    const int lanes = std::min(options.domainsAtOnce, static_cast<int>(domains.size()));
    std::unique_ptr<ModernPool> pool;
    // --verify: one pool of checks for every domain, which keeps to its share of the in-flight
    // number as the requests of all of them keep to theirs.
    std::unique_ptr<PageCheckPool> checks;
    RunSettings sending = run.settings;
    if (options.verify) {
        try {
            checks = std::make_unique<PageCheckPool>(run.settings, stop,
                                                     checkShare(run.settings.inFlight));
        } catch (const std::exception& e) {
            return reportFailure(streams, std::string("--verify: ") + e.what());
        }
        sending = requestSettings(run.settings);
    }
    try {
        pool = std::make_unique<ModernPool>(sending, lanes);
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
    std::timed_mutex output;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ended{false};  // stopped, or standard output failed
    std::mutex codeLock;
    int code = 0;
    const auto laneWork = [&](int lane) {
        std::unique_ptr<journal::Journal> journal;
        if (!options.noJournal) {
            try {
                journal = openRunJournal(journalPlace(options), warnOnStandardError(streams),
                                         ForeignJournal::Refuse);
            } catch (const std::exception& e) {
                std::lock_guard lock(output);
                reportFailure(streams, e.what());
                ended = true;
                return;
            }
        }
        NewRun laneRun = run;
        laneRun.makeOptions = [&pool, lane](const RunSettings& settings, AnnounceContext context) {
            RunOptions made = runOptionsWith(settings, {});
            made.engine = pool->factory(lane, std::move(context));
            return made;
        };
        for (std::size_t i = next++; i < domains.size() && !ended; i = next++) {
            const auto end = runDomain(options, laneRun, domains[i], domains[i] + ": ", streams,
                                       stop, journal.get(), &output, checks.get());
            std::lock_guard lock(codeLock);
            code = code != 0 ? code : end.code;
            if (end.last) {
                code = end.code;
                ended = true;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back(laneWork, lane);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return code;
}

}  // namespace

void checkDomain(const std::string& domain) {
    if (const auto problem = domainProblem(domain)) {
        throw std::runtime_error("bad domain '" + domain + "': " + englishText(*problem));
    }
}

int runDomains(const CliOptions& options, CliStreams streams, std::stop_token stop) {
    std::vector<std::string> domains = options.domains;
    NewRun run = newRun(options);
    std::unique_ptr<journal::Journal> journal;
    try {
        if (options.urlsFile) {
            run.settings.site.urls = readUrlList(*options.urlsFile);
        }
        if (options.domainsFile) {
            for (auto& domain : readDomainList(*options.domainsFile)) {
                domains.push_back(std::move(domain));
            }
            if (domains.empty()) {
                throw ListError("no domain: '" + utf8FromPath(*options.domainsFile) +
                                "' holds none");
            }
        }
        std::for_each(domains.begin(), domains.end(), checkDomain);
        if (!options.noJournal && !options.dryRun) {
            journal = openRunJournal(journalPlace(options), warnOnStandardError(streams),
                                     ForeignJournal::Refuse, stop);
        }
    } catch (const std::exception& e) {
        // A file that is not a journal of ours is named, and left as it is.
        return reportFailure(streams, e.what());
    }
    if (options.domainsAtOnce > 0) {
        journal.reset();  // each of the threads opens its own
        return runDomainsAtOnce(options, run, domains, streams, stop);
    }
    int code = 0;
    for (const auto& domain : domains) {
        const auto end = runDomain(options, run, domain, domains.size() > 1 ? domain + ": " : "",
                                   streams, stop, journal.get());
        if (end.last) {
            return end.code;
        }
        code = code != 0 ? code : end.code;
    }
    return code;
}

int runResumeOrRetry(const CliOptions& options, CliStreams streams, std::stop_token stop) {
    const RecordedKind kind = options.command == CliOptions::Command::Resume
                                  ? RecordedKind::Resume
                                  : RecordedKind::RetryFailed;
    std::unique_ptr<journal::Journal> journal;
    RecordedRun recorded;
    try {
        const auto path = journalFile(options.journal);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            throw CommandError("the journal '" + utf8FromPath(path) + "' holds no runs");
        }
        const RunWarn warn = warnOnStandardError(streams);
        journal = std::make_unique<journal::Journal>(path, journal::Journal::Access::Write,
                                                     upgradeWarn(warn), stop);
        recorded =
            prepareRecorded(*journal, resolveRun(*journal, options.run), kind, warn, options.force);
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
    const std::string domain = recorded.summary.info.domain;
    const auto end = runShown(options, domain, {}, streams, stop,
                              [&](StreamHost& host, std::stop_token runStop) {
                                  return sendRecorded(*journal, std::move(recorded), host, runStop,
                                                      runOptionsWith, warnTo(host))
                                      .result;
                              });
    return end.code;
}

}  // namespace linkcaster
