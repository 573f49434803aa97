#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "announce/indexnow.h"
#include "announce/site.h"
#include "announce/site_check.h"
#include "cli/journal_commands.h"
#include "cli/row_format.h"
#include "cli/service_commands.h"
#include "console/text.h"
#include "console/usage_error.h"
#include "db/link_database.h"
#include "db/template_query.h"
#include "journal/location.h"
#include "linkcaster/version.h"
#include "outcome/reason.h"
#include "submit/engine.h"
#include "submit/journaled_run.h"
#include "submit/modern/modern_engine.h"
#include "submit/modern/site_check.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"
#include "submit/substitution.h"
#include "text/ascii.h"
#include "text/utf8_path.h"
#include "thread/stop_wait.h"

namespace linkcaster {

namespace {

using console::UsageError;

// The help; its limits and defaults are those the run checks and starts from.
const std::string kUsage =
    "Usage: linkcaster-cli [OPTIONS] DOMAIN...\n"
    "       linkcaster-cli [SITE OPTIONS] --check-site [DOMAIN]\n"
    "       linkcaster-cli [--journal FILE] --list-runs | --show RUN | --export RUN\n"
    "       linkcaster-cli [--journal FILE] --resume RUN | --retry-failed RUN\n"
    "Announces each DOMAIN to every web service in the link database, one run a\n"
    "domain, one after the other.\n"
    "\n"
    "  --db FILE          the link database (default: db1.mdb beside the program,\n"
    "                     else the one in an installed program's data directory)\n"
    "  --mode MODE        exact (the default): the program's own client, one\n"
    "                     request at a time, no https, no redirects; modern:\n"
    "                     https, redirects and many requests at once\n"
    "  --timeout MS       exact: how long to wait for a connection or for data;\n"
    "                     modern: one budget for the whole row, redirects and a\n"
    "                     Retry-After wait included (default " +
    std::to_string(RunSettings{}.timeout.count()) +
    ")\n"
    "  --parallel N       modern: requests in flight, " +
    std::to_string(kMinInFlight) + " to " + std::to_string(kMaxInFlight) + " (default " +
    std::to_string(RunSettings{}.inFlight) + ", " + std::to_string(perHostLimit(RunSettings{})) +
    " a host)\n"
    "  --max-redirects N  modern: redirects followed, 0 to " +
    std::to_string(kMaxRedirectsLimit) + " (default " + std::to_string(RunSettings{}.maxRedirects) +
    "); https to\n"
    "                     http is refused\n"
    "  --ca-file FILE     modern: PEM certificates trusted beside the system's (a\n"
    "                     regular file, at most 16 MiB)\n"
    "  --proxy P          modern: none, env (the default: http_proxy, https_proxy\n"
    "                     and no_proxy) or a URL, http://HOST:PORT or\n"
    "                     socks5://HOST:PORT; the exact run never uses a proxy\n"
    "  --json             one JSON object a row instead of tab-separated text\n"
    "  --reason           two more fields: why the row failed, or the status it got,\n"
    "                     and the row's class (see below)\n"
    "  --dry-run          list the addresses the run would request; send nothing\n"
    "  --domains FILE     more domains, one a line; blank lines and lines starting\n"
    "                     with # are skipped\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "A template may announce otherwise than by a GET, in the modern run only (the\n"
    "exact run fails such rows): xmlrpc:URL posts weblogUpdates.extendedPing (then\n"
    "weblogUpdates.ping after a fault) to URL; websub:URL tells the hub at URL\n"
    "that the feed was published; indexnow:URL posts the site's page URLs to the\n"
    "IndexNow endpoint URL, at most " +
    std::to_string(announce::kMaxIndexNowUrls) +
    " a request, once the key file was found\n"
    "to hold the key. A URL submitted to IndexNow less than " +
    std::to_string(announce::kIndexNowResubmitWait.count()) +
    " minutes ago (the\n"
    "journal says) is left out. Endpoints their operators retired (the old\n"
    "sitemap pings) are not contacted: their rows are skipped.\n"
    "  --site-name NAME   the site's name (default: the domain)\n"
    "  --site-url URL     the site's address (default: http://DOMAIN/)\n"
    "  --feed URL         the site's feed; websub: rows need it (default: none)\n"
    "  --indexnow-key KEY the IndexNow key, " +
    std::to_string(announce::kMinKeyLength) + " to " + std::to_string(announce::kMaxKeyLength) +
    " of a-z A-Z 0-9 -\n"
    "  --indexnow-key-location URL  the key file (default: SITE_URL/KEY.txt)\n"
    "  --urls FILE        the page URLs announced to IndexNow, one a line\n"
    "                     (default: the site URL)\n"
    "  --skip-key-check   post to IndexNow without fetching the key file first\n"
    "  --check-site       fetch the site URL, robots.txt and the key file, and say\n"
    "                     what they show, one line each; send nothing to any\n"
    "                     service; exit 0 when the site answered, 1 when not\n"
    "\n"
    "The journal keeps every run and its rows, in\n"
    "$XDG_STATE_HOME/linkcaster/journal.sqlite3 (~/.local/state/... by default;\n"
    "%LOCALAPPDATA%\\Linkcaster\\journal.sqlite3 on Windows).\n"
    "  --journal FILE     keep it in FILE instead\n"
    "  --no-journal       keep none of these runs\n"
    "  --list-runs        the runs, oldest first: id, start (UTC), domain, mode,\n"
    "                     rows, succeeded, failed, state (--json: one object each)\n"
    "  --show RUN         the rows of RUN as the run printed them (--json, --reason)\n"
    "  --export RUN       every field of RUN's rows, as --format csv (the default),\n"
    "                     json (lines) or md; to --output FILE or standard output\n"
    "  --resume RUN       send the rows of RUN that have no result yet, into RUN,\n"
    "                     with its recorded addresses and settings\n"
    "  --retry-failed RUN a new run, linked to RUN, of RUN's failed rows, with\n"
    "                     their recorded addresses and RUN's settings\n"
    "  RUN is a run id, or last for the newest.\n"
    "  --services         every template of the link database (--db) with what the\n"
    "                     journal knows of it: runs, last class, last success (UTC),\n"
    "                     dead runs in a row, state: healthy, failing, dead (dead\n"
    "                     in each of its last N runs) or new (--json: one object\n"
    "                     each)\n"
    "  --quarantine-after N  a template dead in each of its last N runs is not sent:\n"
    "                     its row is skipped, with the reason; --services calls\n"
    "                     it dead; N is 1 to " +
    std::to_string(kMaxDeadAfter) + ". Runs send every template without it;\n" +
    "                     --services takes N as " + std::to_string(kDefaultDeadAfter) +
    " without it, and a run's summary\n"
    "                     line says how many are dead in each of their last " +
    std::to_string(kDefaultDeadAfter) +
    "\n"
    "  --include-quarantined  with --quarantine-after: send them anyway\n"
    "  --cooldown MINUTES a template that succeeded for the domain less than\n"
    "                     MINUTES ago (1 to " +
    std::to_string(kMaxCooldownMinutes) +
    ") is not sent: its row is\n"
    "                     skipped with the time it last succeeded\n"
    "A server (host and port) that answers a modern run's request with 429 or 503\n"
    "and Retry-After (seconds or an HTTP date; at most " +
    std::to_string(kMaxHold.count()) +
    " hours) is held until\n"
    "then: in the run its other rows wait when that is within the time-out (at\n"
    "most " +
    std::to_string(kMaxRetryAfter.count()) +
    " s) or are skipped with the time, and the modern runs after it skip its\n"
    "rows until then.\n"
    "\n"
    "Rows go to standard output in the order of the templates, each as soon as\n"
    "every row before it is known, one line of fields separated by tabs:\n"
    "number, address, 成功 or 失败. JSON rows hold seq, address, ok, status (when\n"
    "a status line was read), class, reason, final_url (where the last request\n"
    "went) and ms. A row's class says what it tells of the service: ok (2xx but\n"
    "202), pending (202), rejected (other 4xx), throttled (429; 503 with\n"
    "Retry-After), dead (404, 410, name not found, refused, no route), timeout,\n"
    "error (other 5xx, TLS, malformed responses, anything else) or skipped (not\n"
    "sent); 成功 and 失败 keep their meaning beside it. In an address or a reason\n"
    "a backslash is written \\\\, a tab \\t, a line feed \\n, a carriage return \\r\n"
    "and each byte of any other control character \\xHH, so that every row is one\n"
    "line; bytes that are not UTF-8 become U+FFFD, in JSON too. --dry-run writes\n"
    "number and address only. After the completion message one line on standard\n"
    "error counts the rows that succeeded and failed and names the commonest\n"
    "reasons; with several domains, it names the domain.\n"
    "\n"
    "Ctrl-C stops the run at once; a second Ctrl-C ends the program without waiting.\n"
    "Exit status: 0 when every run completed, 1 when the link database cannot be\n"
    "read, standard output cannot be written, the modern run cannot start or the\n"
    "journal is not one this program can use, 2 on a usage error, 130 when stopped,\n"
    "141 when standard output is a pipe that was closed. A journal that cannot be\n"
    "written only gives a warning.\n";
constexpr std::string_view kVersion = "linkcaster-cli " LINKCASTER_VERSION "\n";
constexpr std::string_view kProgramPrefix = "linkcaster-cli: ";
// How long a stop may take before the process is ended without the run: enough for a request
// to notice it, short enough to feel immediate.
constexpr std::chrono::milliseconds kStopGrace{300};

struct Options {
    std::optional<std::filesystem::path> database;
    RunSettings settings;
    bool json = false;
    bool reason = false;
    bool dryRun = false;
    std::vector<std::string> domains;  // in the order given, --domains FILE's after the rest
    // ---- The journal ----
    enum class Command { Run, ListRuns, Show, Export, Resume, RetryFailed, Services };
    Command command = Command::Run;
    std::optional<std::filesystem::path> domainsFile;
    std::optional<std::filesystem::path> journal;  // --journal FILE
    bool noJournal = false;
    RunRef run;  // of --show, --export, --resume and --retry-failed
    std::optional<journal::ExportFormat> format;
    std::optional<std::filesystem::path> output;
    std::optional<std::int64_t> deadAfter;  // --quarantine-after
    bool includeQuarantined = false;
    std::optional<std::chrono::minutes> cooldown;
    // ---- Announcing ----
    std::optional<std::filesystem::path> urlsFile;
    bool checkSite = false;
};

// A whole number from `low` to `high` given to `option`.
int parseNumber(const std::string& option, const std::string& text, int low, int high,
                std::string_view unit) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        throw UsageError(option + " wants a whole number of " + std::string(unit) + " from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
                         "'");
    }
    return value;
}

std::chrono::milliseconds parseTimeout(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw UsageError("--timeout wants a whole number of milliseconds above 0, not '" + text +
                         "'");
    }
    return std::chrono::milliseconds(value);
}

// A file name given to `option`; an empty variable in a script must not quietly mean a default.
std::filesystem::path fileOption(const std::string& option, const std::string& file) {
    if (file.empty()) {
        throw UsageError(option + " wants a file name, not an empty text");
    }
    return pathFromUtf8(file);
}

Options parseArguments(std::span<const std::string> args) {
    Options options;
    bool onlyOperands = false;
    // Each command of the journal once, and none beside a run's domains.
    const auto command = [&options](const std::string& option, Options::Command which) {
        if (options.command != Options::Command::Run) {
            throw UsageError(option +
                             " cannot go with another of --list-runs, --show, --export, --resume, "
                             "--retry-failed");
        }
        options.command = which;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " wants a value");
            }
            return args[++i];
        };
        if (!onlyOperands && arg == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && arg == "--db") {
            // An empty variable in a script must not quietly mean the database beside the program.
            const std::string& file = value();
            if (file.empty()) {
                throw UsageError("--db wants a file name, not an empty text");
            }
            options.database = pathFromUtf8(file);
        } else if (!onlyOperands && arg == "--timeout") {
            options.settings.timeout = parseTimeout(value());
        } else if (!onlyOperands && arg == "--mode") {
            const std::string& name = value();
            const auto mode = engineModeFromName(name);
            if (!mode) {
                throw UsageError("--mode wants exact or modern, not '" + name + "'");
            }
            options.settings.mode = *mode;
        } else if (!onlyOperands && arg == "--parallel") {
            options.settings.inFlight =
                parseNumber(arg, value(), kMinInFlight, kMaxInFlight, "requests");
        } else if (!onlyOperands && arg == "--max-redirects") {
            options.settings.maxRedirects =
                parseNumber(arg, value(), 0, kMaxRedirectsLimit, "redirects");
        } else if (!onlyOperands && arg == "--ca-file") {
            const std::string& file = value();
            if (file.empty()) {
                throw UsageError("--ca-file wants a file name, not an empty text");
            }
            options.settings.caFile = file;
        } else if (!onlyOperands && arg == "--proxy") {
            setProxyFromSpelling(options.settings, value());
        } else if (!onlyOperands && arg == "--json") {
            options.json = true;
        } else if (!onlyOperands && arg == "--reason") {
            options.reason = true;
        } else if (!onlyOperands && arg == "--dry-run") {
            options.dryRun = true;
            // ---- The journal's options ----
        } else if (!onlyOperands && arg == "--domains") {
            options.domainsFile = fileOption(arg, value());
        } else if (!onlyOperands && arg == "--journal") {
            options.journal = fileOption(arg, value());
        } else if (!onlyOperands && arg == "--no-journal") {
            options.noJournal = true;
        } else if (!onlyOperands && arg == "--list-runs") {
            command(arg, Options::Command::ListRuns);
        } else if (!onlyOperands && arg == "--show") {
            command(arg, Options::Command::Show);
            options.run = parseRunRef(arg, value());
        } else if (!onlyOperands && arg == "--export") {
            command(arg, Options::Command::Export);
            options.run = parseRunRef(arg, value());
        } else if (!onlyOperands && arg == "--resume") {
            command(arg, Options::Command::Resume);
            options.run = parseRunRef(arg, value());
        } else if (!onlyOperands && arg == "--retry-failed") {
            command(arg, Options::Command::RetryFailed);
            options.run = parseRunRef(arg, value());
        } else if (!onlyOperands && arg == "--format") {
            const std::string& name = value();
            options.format = journal::exportFormatFromName(name);
            if (!options.format) {
                throw UsageError("--format wants csv, json or md, not '" + name + "'");
            }
        } else if (!onlyOperands && arg == "--output") {
            options.output = fileOption(arg, value());
        } else if (!onlyOperands && arg == "--services") {
            command(arg, Options::Command::Services);
        } else if (!onlyOperands && arg == "--quarantine-after") {
            options.deadAfter = parseNumber(arg, value(), 1, kMaxDeadAfter, "runs");
        } else if (!onlyOperands && arg == "--cooldown") {
            options.cooldown =
                std::chrono::minutes(parseNumber(arg, value(), 1, kMaxCooldownMinutes, "minutes"));
        } else if (!onlyOperands && arg == "--include-quarantined") {
            options.includeQuarantined = true;
            // ---- Announcing ----
        } else if (!onlyOperands && arg == "--site-name") {
            options.settings.site.name = value();
        } else if (!onlyOperands && arg == "--site-url") {
            options.settings.site.url = value();
        } else if (!onlyOperands && arg == "--feed") {
            options.settings.site.feed = value();
        } else if (!onlyOperands && arg == "--indexnow-key") {
            options.settings.site.indexNowKey = value();
        } else if (!onlyOperands && arg == "--indexnow-key-location") {
            options.settings.site.keyLocation = value();
        } else if (!onlyOperands && arg == "--urls") {
            options.urlsFile = fileOption(arg, value());
        } else if (!onlyOperands && arg == "--skip-key-check") {
            options.settings.skipKeyCheck = true;
        } else if (!onlyOperands && arg == "--check-site") {
            options.checkSite = true;
            // ---- end of the journal's options ----
        } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else {
            // Nothing at all is refused here; what a domain holds is judged before it runs.
            if (arg.empty()) {
                throw UsageError(std::string(kEmptyDomainPrompt));
            }
            options.domains.push_back(arg);
        }
    }
    if (const auto problems = announce::siteProblems(options.settings.site); !problems.empty()) {
        throw UsageError(problems.front());
    }
    if (options.checkSite) {
        if (options.command != Options::Command::Run || options.dryRun || options.domainsFile ||
            options.domains.size() > 1) {
            throw UsageError("--check-site takes one DOMAIN and goes with no other command");
        }
        if (options.domains.empty() && options.settings.site.url.empty()) {
            throw UsageError("--check-site needs a DOMAIN or --site-url");
        }
        return options;
    }
    // ---- The journal's commands, and what goes with them ----
    if (options.journal && options.noJournal) {
        throw UsageError("--journal and --no-journal cannot go together");
    }
    if ((options.format || options.output) && options.command != Options::Command::Export) {
        throw UsageError(std::string(options.format ? "--format" : "--output") +
                         " goes with --export only");
    }
    if (options.deadAfter && options.command != Options::Command::Services &&
        options.command != Options::Command::Run) {
        throw UsageError("--quarantine-after goes with a run or --services only");
    }
    if (options.cooldown && options.command != Options::Command::Run) {
        throw UsageError("--cooldown goes with a run only");
    }
    if (options.includeQuarantined && !options.deadAfter) {
        throw UsageError("--include-quarantined goes with --quarantine-after only");
    }
    if (options.command != Options::Command::Run) {
        if (!options.domains.empty() || options.domainsFile || options.dryRun) {
            throw UsageError(
                "--list-runs, --show, --export, --resume, --retry-failed and --services take no "
                "DOMAIN");
        }
        if (options.noJournal) {
            throw UsageError(
                "--list-runs, --show, --export, --resume, --retry-failed and --services use the "
                "journal: not with --no-journal");
        }
        return options;
    }
    if (options.domains.empty() && !options.domainsFile) {
        throw UsageError("DOMAIN is missing");
    }
    return options;
}

// Exit code and message for standard output that took no more: a closed pipe ends quietly, as
// a program ended by SIGPIPE would; any other failure is an error to report.
std::pair<int, std::string> outputFailure(int error) {
    if (error == EPIPE) {
        return {kExitBrokenPipe, {}};
    }
    const std::string reason =
        error <= 0 ? "the write failed" : std::generic_category().message(error);
    return {1, std::string(kProgramPrefix) + "cannot write to standard output: " + reason};
}

// Writes `text` to standard output and flushes it. Returns 0, or errno when that failed (-1
// when the stream said nothing of why).
int writeOut(std::ostream& out, std::string_view text) {
    errno = 0;
    out << text << std::flush;
    return out ? 0 : (errno != 0 ? errno : -1);
}

// The run's rows on standard output and its progress on standard error. Every write holds one
// lock, so that a process ended from another thread leaves no row or line half written.
class StreamHost : public RunHost {
  public:
    // `summaryPrefix` goes before the summary line: the domain, when a call runs several.
    StreamHost(const Options& options, std::string domain, std::string summaryPrefix,
               CliStreams streams, std::stop_source& runStop)
        : options_(options),
          domain_(std::move(domain)),
          summaryPrefix_(std::move(summaryPrefix)),
          s_(streams),
          runStop_(runStop) {}

    std::string domain() override { return domain_; }

    void appendRow(ResultRow row) override {
        const std::string line = rowLine(
            row, {.json = options_.json, .reason = options_.reason, .dryRun = options_.dryRun});
        std::lock_guard lock(mutex_);
        if (closed_ || writeError_) {
            return;
        }
        tally_.count(row);
        // On a terminal the row takes the live line's place, and the live line comes back
        // below it.
        eraseLiveLine();
        // Flushed at once, so a pipe sees each row as soon as it is known.
        if (const int error = writeOut(s_.out, line); error != 0) {
            writeError_ = error;
            runStop_.request_stop();  // nobody would see the rows still to come
        }
        drawLiveLine();
    }

    void setProgress(std::string text) override {
        std::lock_guard lock(mutex_);
        if (closed_ || writeError_ || options_.dryRun) {
            return;
        }
        if (s_.errIsTerminal) {
            progress_ = std::move(text);
            liveLine_ = true;
            drawLiveLine();
        } else {
            s_.err << text << '\n' << std::flush;
        }
    }

    // The errno of a failed write to standard output; 0 while none failed.
    int writeError() const {
        std::lock_guard lock(mutex_);
        return writeError_.value_or(0);
    }

    // Ends the output with `message` (none when empty) on a line of its own, and the summary
    // after it when asked. Only the first call, of this and of abandon, writes anything.
    void finish(std::string_view message, bool summary = false) {
        std::lock_guard lock(mutex_);
        if (std::exchange(closed_, true)) {
            return;
        }
        endLiveLine();
        if (!message.empty()) {
            s_.err << message << '\n' << std::flush;
        }
        if (summary) {
            s_.err << kProgramPrefix
                   << console::printable(summaryPrefix_ + tally_.summary() + summaryNote_) << '\n'
                   << std::flush;
        }
    }

    // Words added to the end of the summary line.
    void noteInSummary(std::string note) {
        std::lock_guard lock(mutex_);
        summaryNote_ = std::move(note);
    }

    // A line on standard error that does not end the output, from any thread.
    void warn(std::string_view message) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        eraseLiveLine();
        s_.err << kProgramPrefix << "warning: " << console::printable(message) << '\n'
               << std::flush;
        drawLiveLine();
    }

    // Ends the process as stopped without waiting for the run, unless finish came first.
    void abandon(void (*endProcess)(int)) {
        std::unique_lock lock(mutex_, std::defer_lock);
        // A write stuck on a full pipe cannot be waited for; ending the process leaves at most
        // that write undone.
        if (lock.try_lock_for(kStopGrace)) {
            if (closed_) {
                return;
            }
            closed_ = true;
            endLiveLine();
            s_.err << kProgramPrefix << "stopped\n" << std::flush;
        }
        endProcess(kExitStopped);  // holding the lock, so the run writes nothing more
    }

  private:
    // The rows counted for the summary line.
    class Tally {
      public:
        void count(const ResultRow& row) {
            if (row.success) {
                ++succeeded_;
                return;
            }
            ++failed_;
            // Rows count together by their reason's code, whatever address or time each names; a
            // status counts by its number, and text without a code by its words before a colon.
            const std::string words = englishText(Reason(row.reason.code, row.reason.args));
            const std::string label = words.substr(0, words.find(": "));
            const std::string key =
                row.reason.code == ReasonCode::Status || row.reason.code == ReasonCode::Other
                    ? label
                    : "#" + std::to_string(static_cast<int>(row.reason.code));
            auto kind = reasons_.try_emplace(key, Kind{label, 0}).first;
            ++kind->second.count;
        }

        std::string summary() const {
            std::string text =
                std::to_string(succeeded_) + " succeeded, " + std::to_string(failed_) + " failed";
            std::vector<Kind> kinds;
            for (const auto& [key, kind] : reasons_) {
                kinds.push_back(kind);
            }
            std::stable_sort(kinds.begin(), kinds.end(),
                             [](const Kind& a, const Kind& b) { return a.count > b.count; });
            for (std::size_t i = 0; i < kinds.size() && i < kCommonest; ++i) {
                text += (i == 0 ? "; commonest reasons: " : ", ") + kinds[i].label + " (" +
                        std::to_string(kinds[i].count) + ")";
            }
            return text;
        }

      private:
        static constexpr std::size_t kCommonest = 3;
        int succeeded_ = 0;
        int failed_ = 0;
        struct Kind {
            std::string label;
            int count = 0;
        };
        std::map<std::string, Kind> reasons_;
    };

    void eraseLiveLine() {
        if (liveLine_) {
            s_.err << "\r\033[K" << std::flush;
        }
    }

    void drawLiveLine() {
        if (liveLine_) {
            s_.err << "\r\033[K" << progress_ << std::flush;
        }
    }

    void endLiveLine() {
        if (liveLine_) {
            s_.err << '\n' << std::flush;
            liveLine_ = false;
        }
    }

    const Options& options_;
    std::string domain_;
    std::string summaryPrefix_;
    std::string summaryNote_;
    CliStreams s_;
    std::stop_source& runStop_;
    mutable std::timed_mutex mutex_;
    bool liveLine_ = false;
    std::string progress_;  // what the live line shows
    std::optional<int> writeError_;
    bool closed_ = false;
    Tally tally_;
};

// The engine of a dry run: every address becomes a row at once, and nothing is sent.
class DryRunEngine final : public Engine {
  public:
    std::size_t room() const override { return 1; }
    void start(std::int32_t sequence, std::string address) override {
        rows_.push_back({sequence, std::move(address), false});
    }
    bool busy() const override { return !rows_.empty(); }
    std::vector<ResultRow> wait(std::stop_token) override { return std::exchange(rows_, {}); }

  private:
    std::vector<ResultRow> rows_;
};

// Passes a stop from outside on to the run, and when given `endProcess` ends the process if the
// run does not take the stop up in time: the load of the link database reads the whole file and
// cannot be cut short.
class StopWatch {
  public:
    StopWatch(std::stop_token stop, std::stop_source& runStop, StreamHost& host,
              void (*endProcess)(int)) {
        if (!stop.stop_possible()) {
            return;  // nothing to watch for
        }
        watcher_ = std::thread([this, stop, &runStop, &host, endProcess] {
            std::unique_lock lock(mutex_);
            if (waitUnlessStopped(changed_, lock, stop, [this] { return runEnded_; })) {
                return;
            }
            runStop.request_stop();
            if (endProcess != nullptr &&
                !changed_.wait_for(lock, kStopGrace, [this] { return runEnded_; })) {
                lock.unlock();
                host.abandon(endProcess);
            }
        });
    }

    ~StopWatch() {
        if (!watcher_.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            runEnded_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool runEnded_ = false;
    std::thread watcher_;  // started once the rest is ready
};

struct DomainEnd {
    int code;
    bool last;  // no further domain is to run: stopped, or standard output failed
};

// Makes a run's source and recorder and runs it, once the stop deadline watches.
using RunBody = std::function<RunResult(StreamHost& host, std::stop_token runStop)>;

// One run for `domain` made by `body`, its rows and end written to `streams`.
DomainEnd runWith(const Options& options, const std::string& domain, std::string summaryPrefix,
                  CliStreams streams, std::stop_token stop, const RunBody& body) {
    // Stopped from outside, or by the host when standard output takes no more.
    std::stop_source runStop;
    StreamHost host(options, domain, std::move(summaryPrefix), streams, runStop);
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

// What a run's announcing needs: its domain, and the URLs the journal says were submitted to
// IndexNow a short while ago. A journal that cannot be read leaves none out.
AnnounceContext announceContext(const std::string& domain, const RunSettings& settings,
                                journal::Journal* journal) {
    AnnounceContext context{domain};
    if (journal != nullptr && settings.mode == EngineMode::Modern) {
        try {
            context.recentIndexNow = journal->indexNowSubmittedSince(
                std::chrono::system_clock::now() - announce::kIndexNowResubmitWait);
        } catch (const std::exception&) {
        }
    }
    return context;
}

// One domain's run, recorded in `journal` when there is one.
DomainEnd runDomain(const Options& options, const std::string& domain, std::string summaryPrefix,
                    CliStreams streams, std::stop_token stop, journal::Journal* journal) {
    return runWith(
        options, domain, std::move(summaryPrefix), streams, stop,
        [&](StreamHost& host, std::stop_token runStop) {
            // The program's own database may be an installed program's, kept in its data directory.
            LinkDatabase database = options.database
                                        ? LinkDatabase(std::filesystem::absolute(*options.database))
                                        : LinkDatabase(LinkDatabase::defaultPlaces());
            TemplateQuery query(database);
            RunOptions runOptions = runOptionsWith(
                options.settings,
                announceContext(domain, options.settings, options.dryRun ? nullptr : journal));
            if (options.dryRun) {
                runOptions.engine = [](std::stop_token) {
                    return std::make_unique<DryRunEngine>();
                };
            }
            // ---- Recorded in the journal, less what its quarantine and cooldown leave out ----
            const JournalUse use{
                .journal = options.dryRun ? nullptr : journal,
                .deadAfter = options.includeQuarantined ? std::nullopt : options.deadAfter,
                .cooldown = options.cooldown,
                .warn = [&host](const std::string& message) { host.warn(message); },
            };
            const JournaledResult journaled =
                runJournaled(database, query, host, runStop, std::move(runOptions),
                             options.settings, domain, use);
            // ---- Quarantine suggested when the journal, this run included, finds any dead ----
            if (journaled.run && !options.deadAfter && journaled.result.end == RunEnd::Completed) {
                try {
                    const auto dead =
                        skippedTemplates(database, *journal, {kDefaultDeadAfter, {}, domain})
                            .size();
                    if (dead > 0) {
                        const std::string n = std::to_string(kDefaultDeadAfter);
                        host.noteInSummary(
                            "; " + std::to_string(dead) + (dead == 1 ? " template" : " templates") +
                            " dead in each of the last " + n + " runs: --quarantine-after " + n +
                            " leaves " + (dead == 1 ? "it" : "them") + " out");
                    }
                } catch (const std::exception&) {
                    // Only a suggestion: a journal that cannot be read makes none.
                }
            }
            return journaled.result;
        });
}

// ---- The journal's part of the tool ----

// How much output the journal's commands gather before writing it.
constexpr std::size_t kOutputChunk = 64 * 1024;

// The journal's file: --journal's, else the user's. Throws CommandError when the environment
// names no home for it.
std::filesystem::path journalFile(const Options& options) {
    if (options.journal) {
        return *options.journal;
    }
    if (auto file = journal::defaultJournalFile()) {
        return *file;
    }
    throw CommandError("no journal: the environment names no home for it (HOME)");
}

// The lines of `file` (`what` it holds, for a message): blank lines and lines starting with #
// are skipped, blanks at either end dropped. For --domains and --urls.
std::vector<std::string> readList(const std::filesystem::path& file, std::string_view what) {
    const auto failed = [&] {
        return CommandError("cannot read the " + std::string(what) + " in '" + utf8FromPath(file) +
                            "'");
    };
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw failed();
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::string_view item = text::trim(line);
        if (!item.empty() && !item.starts_with('#')) {
            lines.emplace_back(item);
        }
    }
    if (in.bad()) {
        throw failed();
    }
    return lines;
}

// --domains FILE: one domain a line.
std::vector<std::string> readDomains(const std::filesystem::path& file) {
    return readList(file, "domains");
}

// --urls FILE: the page URLs to announce to IndexNow, one a line; blank lines and lines starting
// with # are skipped.
std::vector<std::string> readUrls(const std::filesystem::path& file) {
    std::vector<std::string> urls = readList(file, "URLs");
    if (urls.empty()) {
        throw CommandError("no URL: '" + utf8FromPath(file) + "' holds none");
    }
    announce::Site given;
    given.urls = urls;
    if (const auto problems = announce::siteProblems(given); !problems.empty()) {
        throw CommandError(problems.front() + " ('" + utf8FromPath(file) + "')");
    }
    return urls;
}

// Throws CommandError naming `domain` when it cannot go into a template.
void checkDomain(const std::string& domain) {
    if (const auto problem = domainProblem(domain)) {
        throw CommandError("bad domain '" + domain + "': " + englishText(*problem));
    }
}

// Every domain's run, one after the other, all in one journal unless told to keep none.
int runDomains(Options options, CliStreams streams, std::stop_token stop) {
    std::vector<std::string> domains = options.domains;
    std::unique_ptr<journal::Journal> journal;
    try {
        if (options.urlsFile) {
            options.settings.site.urls = readUrls(*options.urlsFile);
        }
        if (options.domainsFile) {
            for (auto& domain : readDomains(*options.domainsFile)) {
                domains.push_back(std::move(domain));
            }
            if (domains.empty()) {
                throw CommandError("no domain: '" + utf8FromPath(*options.domainsFile) +
                                   "' holds none");
            }
        }
        std::for_each(domains.begin(), domains.end(), checkDomain);
        if (!options.noJournal && !options.dryRun) {
            journal = std::make_unique<journal::Journal>(journalFile(options),
                                                         journal::Journal::Access::Write);
        }
    } catch (const journal::UnavailableError& e) {
        streams.err << kProgramPrefix << "warning: " << console::printable(e.what())
                    << "; runs are not recorded\n"
                    << std::flush;
    } catch (const std::exception& e) {
        // A file that is not a journal of ours is named, and left as it is.
        streams.err << kProgramPrefix << console::printable(e.what()) << '\n' << std::flush;
        return 1;
    }
    int code = 0;
    for (const auto& domain : domains) {
        const auto end = runDomain(options, domain, domains.size() > 1 ? domain + ": " : "",
                                   streams, stop, journal.get());
        if (end.last) {
            return end.code;
        }
        code = code != 0 ? code : end.code;
    }
    return code;
}

// --resume and --retry-failed: the recorded addresses of a run sent again with its settings, into
// the run itself or into a new run linked to it.
int runRecorded(const Options& options, CliStreams streams, std::stop_token stop) {
    const bool resume = options.command == Options::Command::Resume;
    std::unique_ptr<journal::Journal> journal;
    RecordedRun recorded;
    try {
        const auto path = journalFile(options);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            throw CommandError("the journal '" + utf8FromPath(path) + "' holds no runs");
        }
        journal = std::make_unique<journal::Journal>(path, journal::Journal::Access::Write);
        recorded = prepareRecordedRun(*journal, resolveRun(*journal, options.run),
                                      resume ? RecordedKind::Resume : RecordedKind::RetryFailed);
        const auto& summary = recorded.summary;
        if (resume && summary.rowsExpected && summary.rows < *summary.rowsExpected) {
            streams.err << kProgramPrefix << "warning: run " << summary.id
                        << " ended before its addresses were all recorded (" << summary.rows
                        << " of " << *summary.rowsExpected << "): only those are sent\n"
                        << std::flush;
        }
    } catch (const std::exception& e) {
        streams.err << kProgramPrefix << console::printable(e.what()) << '\n' << std::flush;
        return 1;
    }
    const std::string domain = recorded.summary.info.domain;
    const RunOptions runOptions = runOptionsWith(
        recorded.settings, announceContext(domain, recorded.settings, journal.get()));
    const auto end =
        runWith(options, domain, {}, streams, stop, [&](StreamHost& host, std::stop_token runStop) {
            return runRecorded(*journal, std::move(recorded), host, runStop, runOptions,
                               [&host](const std::string& message) { host.warn(message); })
                .result;
        });
    return end.code;
}

// --list-runs, --show and --export.
int runJournalCommand(const Options& options, CliStreams streams) {
    std::ofstream file;
    std::ostream& out = options.output ? file : streams.out;
    std::string buffer;
    int writeError = 0;
    const auto flush = [&] {
        if (buffer.empty() || writeError != 0) {
            return writeError == 0;
        }
        writeError = writeOut(out, buffer);
        buffer.clear();
        return writeError == 0;
    };
    const Emit emit = [&](std::string_view text) {
        buffer += text;
        return buffer.size() < kOutputChunk || flush();
    };
    const auto fail = [&](std::string_view message) {
        streams.err << kProgramPrefix << console::printable(message) << '\n' << std::flush;
        return 1;
    };
    try {
        const auto path = journalFile(options);
        std::error_code error;
        if (options.command == Options::Command::Services) {
            LinkDatabase database = options.database
                                        ? LinkDatabase(std::filesystem::absolute(*options.database))
                                        : LinkDatabase(LinkDatabase::defaultPlaces());
            // No journal yet: every service is new.
            std::optional<journal::Journal> journal;
            if (std::filesystem::exists(path, error)) {
                journal.emplace(path, journal::Journal::Access::Read);
            }
            listServices(database, journal ? &*journal : nullptr,
                         options.deadAfter.value_or(kDefaultDeadAfter), options.json, emit);
        } else if (!std::filesystem::exists(path, error)) {
            if (options.command == Options::Command::ListRuns) {
                return 0;  // no journal yet: no runs
            }
            throw CommandError("the journal '" + utf8FromPath(path) + "' holds no runs");
        } else if (journal::Journal journal(path, journal::Journal::Access::Read);
                   options.command == Options::Command::ListRuns) {
            listRuns(journal, options.json, emit);
        } else {
            const std::int64_t id = resolveRun(journal, options.run);
            if (options.output) {
                file.open(*options.output, std::ios::binary | std::ios::trunc);
                if (!file) {
                    throw CommandError("cannot write '" + utf8FromPath(*options.output) + "'");
                }
            }
            if (options.command == Options::Command::Show) {
                showRun(journal, id, {.json = options.json, .reason = options.reason}, emit);
            } else {
                exportRun(journal, id, options.format.value_or(journal::ExportFormat::Csv), emit);
            }
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    flush();
    if (writeError != 0) {
        if (options.output) {
            return fail("cannot write '" + utf8FromPath(*options.output) +
                        "': " + std::generic_category().message(writeError > 0 ? writeError : EIO));
        }
        const auto [code, message] = outputFailure(writeError);
        if (!message.empty()) {
            streams.err << message << '\n' << std::flush;
        }
        return code;
    }
    return 0;
}

// ---- Announcing: a look at the user's own site ----

// What a fetch of the site check got.
std::string fetchWords(const SiteFetch& fetch) {
    if (fetch.failure) {
        return fetch.url + " did not answer: " + englishText(*fetch.failure);
    }
    return fetch.url + " answered status " + std::to_string(*fetch.status);
}

bool isSuccess(const SiteFetch& fetch) {
    return fetch.status && *fetch.status >= 200 && *fetch.status <= 299;
}

// What the noindex line of a page that does not say noindex adds: what was not read, and the
// crawlers that are told noindex on their own.
std::string noindexNotes(const SiteFetch& page) {
    std::string notes;
    if (page.cut) {
        notes += " in its first " + std::to_string(kMaxSitePage / (1024 * 1024)) +
                 " MiB, all that is read";
    }
    if (!page.noindexOnlyFor.empty()) {
        std::string crawlers;
        for (const auto& crawler : page.noindexOnlyFor) {
            crawlers += (crawlers.empty() ? "" : ", ") + crawler;
        }
        notes += "; X-Robots-Tag says noindex to " + crawlers + " only";
    }
    return notes;
}

// The report's lines, one a fetch and one for noindex.
std::vector<std::string> siteReportLines(const SiteReport& report, const announce::Site& site) {
    std::vector<std::string> lines;
    std::string home = "site: " + fetchWords(report.home);
    if (report.answered()) {
        const bool https = text::toLowerAscii(report.home.finalUrl).starts_with("https://");
        home += " at " + report.home.finalUrl + " (" + (https ? "https" : "not https") + ", host " +
                announce::hostOf(report.home.finalUrl) + ")";
    }
    lines.push_back(home);
    std::string robots = "robots.txt: " + fetchWords(report.robots);
    if (isSuccess(report.robots)) {
        robots += announce::robotsDisallowsAll(report.robots.body)
                      ? ": disallows everything for all agents"
                      : ": does not disallow everything";
    } else if (report.robots.status) {
        robots += ": no rules";
    }
    lines.push_back(robots);
    if (!report.answered()) {
        lines.push_back("noindex: unknown, the page did not answer");
    } else {
        const bool meta = announce::pageSaysNoindex(report.home.body);
        const bool header = report.home.noindexHeader;
        lines.push_back(meta && header ? "noindex: the page says noindex (meta robots and "
                                         "X-Robots-Tag)"
                        : meta         ? "noindex: the page says noindex (meta robots)"
                        : header       ? "noindex: the page says noindex (X-Robots-Tag)"
                                       : "noindex: the page does not say noindex");
        if (!meta && !header) {
            lines.back() += noindexNotes(report.home);
        }
    }
    if (report.keyFile) {
        const SiteFetch& key = *report.keyFile;
        std::string line = "key file: " + fetchWords(key);
        if (isSuccess(key)) {
            line += announce::keyFileMatches(key.body, site.indexNowKey)
                        ? ": holds the key"
                        : ": does not hold the key, it holds '" +
                              std::string(text::trim(key.body)).substr(0, 64) + "'";
        } else if (key.status) {
            line += ": does not hold the key";
        }
        lines.push_back(line);
    }
    return lines;
}

// --check-site: fetches the site, its robots.txt and key file, and sends nothing to any service.
int runCheckSite(const Options& options, CliStreams streams, std::stop_token stop) {
    const std::string domain = options.domains.empty() ? std::string() : options.domains.front();
    const announce::Site site = announce::resolveSite(options.settings.site, domain);
    SiteReport report;
    try {
        if (const auto problems = settingsProblems(options.settings); !problems.empty()) {
            throw CommandError(problems.front());
        }
        if (!domain.empty()) {
            checkDomain(domain);
        }
        report = checkSite(site, options.settings, stop);
    } catch (const std::exception& e) {
        streams.err << kProgramPrefix << console::printable(e.what()) << '\n' << std::flush;
        return 1;
    }
    std::string text;
    for (const auto& line : siteReportLines(report, site)) {
        text += console::printable(line) + "\n";
    }
    if (const int error = writeOut(streams.out, text); error != 0) {
        const auto [code, message] = outputFailure(error);
        if (!message.empty()) {
            streams.err << message << '\n' << std::flush;
        }
        return code;
    }
    return report.answered() ? 0 : 1;
}

int runOptions(const Options& options, CliStreams streams, std::stop_token stop) {
    if (options.checkSite) {
        return runCheckSite(options, streams, stop);
    }
    if (options.command == Options::Command::Resume ||
        options.command == Options::Command::RetryFailed) {
        return runRecorded(options, streams, stop);
    }
    if (options.command != Options::Command::Run) {
        return runJournalCommand(options, streams);
    }
    return runDomains(options, streams, stop);
}

// ---- end of the journal's part ----

// --help and --version: their text on standard output.
int writeInformation(CliStreams streams, std::string_view text) {
    if (const int error = writeOut(streams.out, text); error != 0) {
        const auto [code, message] = outputFailure(error);
        if (!message.empty()) {
            streams.err << message << '\n' << std::flush;
        }
        return code;
    }
    return 0;
}

}  // namespace

int runCli(std::span<const std::string> args, CliStreams streams, std::stop_token stop) {
    for (const auto& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help") {
            return writeInformation(streams, kUsage);
        }
        if (arg == "--version") {
            return writeInformation(streams, kVersion);
        }
    }
    Options options;
    try {
        options = parseArguments(args);
    } catch (const UsageError& e) {
        streams.err << kProgramPrefix << console::printable(e.what()) << "\n\n" << kUsage;
        return 2;
    }
    return runOptions(options, streams, stop);
}

}  // namespace linkcaster
