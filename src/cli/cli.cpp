#include "cli/cli.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "console/text.h"
#include "console/usage_error.h"
#include "db/link_database.h"
#include "db/template_query.h"
#include "outcome/reason.h"
#include "linkcaster/version.h"
#include "submit/engine.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

using console::UsageError;

// The help; its limits and defaults are those the run checks and starts from.
const std::string kUsage =
    "Usage: linkcaster-cli [OPTIONS] DOMAIN\n"
    "Announces DOMAIN to every web service in the link database.\n"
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
    "  --reason           a fourth field: why the row failed, or the status it got\n"
    "  --dry-run          list the addresses the run would request; send nothing\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "Rows go to standard output in the order of the templates, each as soon as\n"
    "every row before it is known, one line of fields separated by tabs:\n"
    "number, address, 成功 or 失败. JSON rows hold seq, address, ok, status (when\n"
    "a status line was read), reason, final_url (where the last request went) and\n"
    "ms. In an address or a reason a backslash is written \\\\, a tab \\t, a line\n"
    "feed \\n, a carriage return \\r and each byte of any other control character\n"
    "\\xHH, so that every row is one line; bytes that are not UTF-8 become U+FFFD,\n"
    "in JSON too. --dry-run writes number and address only. After the completion\n"
    "message one line on standard error counts the rows that succeeded and failed\n"
    "and names the commonest reasons.\n"
    "\n"
    "Ctrl-C stops the run at once; a second Ctrl-C ends the program without waiting.\n"
    "Exit status: 0 when the run completed, 1 when the link database cannot be read,\n"
    "standard output cannot be written or the modern run cannot start, 2 on a usage\n"
    "error, 130 when stopped, 141 when standard output is a pipe that was closed.\n";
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
    std::string domain;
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

Options parseArguments(std::span<const std::string> args) {
    Options options;
    bool haveDomain = false;
    bool onlyOperands = false;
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
        } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else if (haveDomain) {
            throw UsageError("one DOMAIN only");
        } else {
            options.domain = arg;
            haveDomain = true;
        }
    }
    if (!haveDomain) {
        throw UsageError("DOMAIN is missing");
    }
    // Blanks are a domain, as in the window; only nothing at all is refused.
    if (options.domain.empty()) {
        throw UsageError(std::string(kEmptyDomainPrompt));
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
    StreamHost(const Options& options, CliStreams streams, std::stop_source& runStop)
        : options_(options), s_(streams), runStop_(runStop) {}

    std::string domain() override { return options_.domain; }

    void appendRow(ResultRow row) override {
        std::string line;
        if (options_.dryRun) {
            line = dryRunLine(row);
        } else if (options_.json) {
            line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
            console::appendJsonString(line, row.address);
            line += row.success ? ",\"ok\":true" : ",\"ok\":false";
            if (row.status) {
                line += ",\"status\":" + std::to_string(*row.status);
            }
            line += ",\"reason\":";
            console::appendJsonString(line, englishText(row.reason));
            line += ",\"final_url\":";
            console::appendJsonString(line, row.finalAddress);
            line += ",\"ms\":" + std::to_string(row.elapsed.count()) + "}\n";
        } else {
            line = std::to_string(row.sequence) + '\t' + console::escapeField(row.address) + '\t' +
                   std::string(row.statusWord());
            if (options_.reason) {
                line += '\t' + console::escapeField(englishText(row.reason));
            }
            line += '\n';
        }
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
            s_.err << kProgramPrefix << console::printable(tally_.summary()) << '\n' << std::flush;
        }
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
            // The words before the first colon name the kind; what follows (an address, a
            // number of milliseconds) differs from row to row.
            const std::string reason = englishText(row.reason);
            ++reasons_[reason.substr(0, reason.find(": "))];
        }

        std::string summary() const {
            std::string text =
                std::to_string(succeeded_) + " succeeded, " + std::to_string(failed_) + " failed";
            std::vector<std::pair<std::string, int>> kinds(reasons_.begin(), reasons_.end());
            std::stable_sort(kinds.begin(), kinds.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            for (std::size_t i = 0; i < kinds.size() && i < kCommonest; ++i) {
                text += (i == 0 ? "; commonest reasons: " : ", ") + kinds[i].first + " (" +
                        std::to_string(kinds[i].second) + ")";
            }
            return text;
        }

      private:
        static constexpr std::size_t kCommonest = 3;
        int succeeded_ = 0;
        int failed_ = 0;
        std::map<std::string, int> reasons_;
    };

    // Number and address of a row a dry run would request.
    std::string dryRunLine(const ResultRow& row) const {
        if (options_.json) {
            std::string line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
            console::appendJsonString(line, row.address);
            return line + "}\n";
        }
        return std::to_string(row.sequence) + '\t' + console::escapeField(row.address) + '\n';
    }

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

// Watches for a stop that the run does not take up in time, and ends the process then: the
// load of the link database reads the whole file and cannot be cut short.
class StopDeadline {
  public:
    StopDeadline(std::stop_token stop, StreamHost& host, void (*endProcess)(int))
        : watcher_([this, stop, &host, endProcess] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait(lock, stop, [this] { return runEnded_; }) &&
                  !changed_.wait_for(lock, kStopGrace, [this] { return runEnded_; })) {
                  lock.unlock();
                  host.abandon(endProcess);
              }
          }) {}

    ~StopDeadline() {
        {
            std::lock_guard lock(mutex_);
            runEnded_ = true;
        }
        changed_.notify_all();
    }
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool runEnded_ = false;
    std::jthread watcher_;  // last: started once the rest is ready, joined first
};

int runOptions(const Options& options, CliStreams streams, std::stop_token stop) {
    // Stopped from outside, or by the host when standard output takes no more.
    std::stop_source runStop;
    const std::stop_callback forward(stop, [&runStop] { runStop.request_stop(); });
    StreamHost host(options, streams, runStop);
    RunResult result;
    {
        std::optional<StopDeadline> deadline;
        if (streams.endProcess != nullptr) {
            deadline.emplace(stop, host, streams.endProcess);
        }
        // The program's own database may be an installed program's, kept in its data directory.
        LinkDatabase database = options.database
                                    ? LinkDatabase(std::filesystem::absolute(*options.database))
                                    : LinkDatabase(LinkDatabase::defaultPlaces());
        TemplateQuery query(database);
        RunOptions runOptions = runOptionsFor(options.settings);
        if (options.dryRun) {
            runOptions.engine = [](std::stop_token) { return std::make_unique<DryRunEngine>(); };
        }
        result = runSubmission(query, host, runStop.get_token(), runOptions);
    }
    if (const int error = host.writeError(); error != 0) {
        const auto [code, message] = outputFailure(error);
        host.finish(message);
        return code;
    }
    switch (result.end) {
        case RunEnd::Completed:
            if (options.dryRun) {
                host.finish({});
            } else {
                host.finish(kCompletionMessage, true);
            }
            return 0;
        case RunEnd::Failed:
            host.finish(std::string(kProgramPrefix) + console::printable(result.error));
            return 1;
        case RunEnd::Stopped:
            break;
    }
    host.finish(std::string(kProgramPrefix) + "stopped");
    return kExitStopped;
}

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
