#include "cli/run_commands.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "cli/list_file.h"
#include "cli/output.h"
#include "cli/stream_host.h"
#include "cli/verify_format.h"
#include "console/text.h"
#include "db/link_database.h"
#include "db/template_query.h"
#include "journal/location.h"
#include "run/run_service.h"
#include "run/verifying_host.h"
#include "submit/engine.h"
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
    std::vector<ResultRow> wait(std::stop_token) override { return std::exchange(rows_, {}); }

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
    return [streams](const RunWarning& warning) {
        streams.err << kProgramPrefix << "warning: " << console::printable(warning.message) << '\n'
                    << std::flush;
    };
}

struct DomainEnd {
    int code;
    bool last;  // no further domain is to run: stopped, or standard output failed
};

// Makes a run's source and recorder and runs it, once the stop deadline watches.
using RunBody = std::function<RunResult(StreamHost& host, std::stop_token runStop)>;

// One run for `domain` made by `body`, its rows and end written to `streams`.
DomainEnd runShown(const CliOptions& options, const std::string& domain, std::string summaryPrefix,
                   CliStreams streams, std::stop_token stop, const RunBody& body) {
    // Stopped from outside, or by the host when standard output takes no more.
    std::stop_source runStop;
    StreamHost host(rowStyle(options), domain, std::move(summaryPrefix), streams, runStop);
    RunResult result;
    {
        const StopWatch watch(stop, runStop, host, streams.endProcess);
        result = body(host, runStop.get_token());
    }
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

// The run `send` makes through `host`, each success row checked as soon as it succeeds when
// the options ask for it (--verify): the checks take their share of the in-flight number, are
// kept in `journal` with the run's rows and counted in the summary.
JournaledResult withChecks(const CliOptions& options, StreamHost& host, std::stop_token runStop,
                           journal::Journal* journal,
                           const std::function<JournaledResult(RunHost&, int inFlight)>& send) {
    const int inFlight = options.settings.inFlight;
    if (!options.verify) {
        return send(host, inFlight);
    }
    std::optional<PageChecker> checker;
    try {
        checker.emplace(options.settings, runStop);
    } catch (const std::exception& e) {
        JournaledResult failed;
        failed.result.end = RunEnd::Failed;
        failed.result.error = std::string("--verify: ") + e.what();
        return failed;
    }
    const int share = checkShare(inFlight);
    VerifyingHost verifying(host, *checker, share);
    JournaledResult out = send(verifying, std::max(1, inFlight - share));
    const auto checks = verifying.finish();
    if (journal != nullptr && out.run) {
        bestEffort(warnTo(host), "the checks are not kept", [&] {
            journal->recordChecks(*out.run, checks);
            return true;
        });
    }
    CheckCounts counts;
    for (const auto& check : checks) {
        counts.add(check.link);
    }
    host.noteInSummary("; checked " + std::to_string(checks.size()) + ": " + counts.text());
    return out;
}

// One domain's run, recorded in `journal` when there is one.
DomainEnd runDomain(const CliOptions& options, const NewRun& run, const std::string& domain,
                    std::string summaryPrefix, CliStreams streams, std::stop_token stop,
                    journal::Journal* journal) {
    return runShown(
        options, domain, std::move(summaryPrefix), streams, stop,
        [&](StreamHost& host, std::stop_token runStop) {
            // The program's own database may be an installed program's, kept in its data directory.
            LinkDatabase database = options.database
                                        ? LinkDatabase(std::filesystem::absolute(*options.database))
                                        : LinkDatabase(LinkDatabase::defaultPlaces());
            TemplateQuery query(database);
            const JournaledResult journaled =
                withChecks(options, host, runStop, journal, [&](RunHost& shown, int inFlight) {
                    NewRun sent = run;
                    sent.settings.inFlight = inFlight;
                    return runNew(database, query, shown, runStop, sent, domain, journal,
                                  warnTo(host));
                });
            if (journaled.run && !options.deadAfter && journaled.result.end == RunEnd::Completed) {
                const auto dead = deadTemplateCount(database, *journal, domain, warnTo(host));
                if (dead && *dead > 0) {
                    host.noteInSummary(quarantineNote(*dead));
                }
            }
            return journaled.result;
        });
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
                                     ForeignJournal::Refuse);
        }
    } catch (const std::exception& e) {
        // A file that is not a journal of ours is named, and left as it is.
        return reportFailure(streams, e.what());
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
        journal = std::make_unique<journal::Journal>(path, journal::Journal::Access::Write);
        recorded = prepareRecorded(*journal, resolveRun(*journal, options.run), kind,
                                   warnOnStandardError(streams), options.force);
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
