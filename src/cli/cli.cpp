#include "cli/cli.h"

#include <charconv>
#include <filesystem>

#include "db/link_database.h"
#include "db/template_query.h"
#include "db/utf8_path.h"
#include "submit/submission_run.h"

namespace linkcaster {

namespace {

constexpr std::string_view kUsage =
    "Usage: linkcaster-cli [--db FILE] [--timeout MS] [--json] DOMAIN\n"
    "Announces DOMAIN to every web service in the link database.\n"
    "\n"
    "  --db FILE      the link database (default: db1.mdb beside the program)\n"
    "  --timeout MS   how long to wait for a connection or for data (default 10000)\n"
    "  --json         one JSON object a row instead of tab-separated text\n"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "Rows go to standard output as they come: number, address, 成功 or 失败.\n"
    "Exit status: 0 when the run completed, 1 when the link database cannot be read,\n"
    "2 on a usage error, 130 when stopped.\n";
constexpr std::string_view kVersion = "linkcaster-cli 1.1\n";
constexpr std::string_view kEmptyDomainPrompt = "请输入要提交的域名.";

struct UsageError {
    std::string message;
};

struct Options {
    std::filesystem::path database;
    std::chrono::milliseconds timeout = kReadTimeout;
    bool json = false;
    std::string domain;
};

std::chrono::milliseconds parseTimeout(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
        throw UsageError{"--timeout wants a whole number of milliseconds above 0, not '" + text +
                         "'"};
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
                throw UsageError{arg + " wants a value"};
            }
            return args[++i];
        };
        if (!onlyOperands && arg == "--") {
            onlyOperands = true;
        } else if (!onlyOperands && arg == "--db") {
            options.database = pathFromUtf8(value());
        } else if (!onlyOperands && arg == "--timeout") {
            options.timeout = parseTimeout(value());
        } else if (!onlyOperands && arg == "--json") {
            options.json = true;
        } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg};
        } else if (haveDomain) {
            throw UsageError{"one DOMAIN only"};
        } else {
            options.domain = arg;
            haveDomain = true;
        }
    }
    if (!haveDomain) {
        throw UsageError{"DOMAIN is missing"};
    }
    // Blanks are a domain, as in the window; only nothing at all is refused.
    if (options.domain.empty()) {
        throw UsageError{std::string(kEmptyDomainPrompt)};
    }
    return options;
}

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

class StreamHost : public RunHost {
  public:
    StreamHost(const Options& options, CliStreams streams) : options_(options), s_(streams) {}

    std::string domain() override { return options_.domain; }

    void appendRow(ResultRow row) override {
        std::string line;
        if (options_.json) {
            line = "{\"seq\":" + std::to_string(row.sequence) + ",\"address\":";
            appendJsonString(line, row.address);
            line += row.success ? ",\"ok\":true}\n" : ",\"ok\":false}\n";
        } else {
            line = std::to_string(row.sequence) + '\t' + row.address + '\t' +
                   std::string(row.statusWord()) + '\n';
        }
        // Flushed at once, so a pipe sees each row as soon as it is known.
        s_.out << line << std::flush;
    }

    void setProgress(std::string text) override {
        if (s_.errIsTerminal) {
            s_.err << "\r\033[K" << text << std::flush;
            liveLine_ = true;
        } else {
            s_.err << text << '\n' << std::flush;
        }
    }

    // Ends the live line so that what follows starts on a line of its own.
    void endLiveLine() {
        if (liveLine_) {
            s_.err << '\n';
            liveLine_ = false;
        }
    }

  private:
    const Options& options_;
    CliStreams s_;
    bool liveLine_ = false;
};

}  // namespace

int runCli(std::span<const std::string> args, CliStreams streams, std::stop_token stop) {
    for (const auto& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help") {
            streams.out << kUsage;
            return 0;
        }
        if (arg == "--version") {
            streams.out << kVersion;
            return 0;
        }
    }
    Options options;
    try {
        options = parseArguments(args);
        if (options.database.empty()) {
            options.database = LinkDatabase::defaultFile();
        }
    } catch (const UsageError& e) {
        streams.err << "linkcaster-cli: " << e.message << "\n\n" << kUsage;
        return 2;
    }

    LinkDatabase database(std::filesystem::absolute(options.database));
    TemplateQuery query(database);
    StreamHost host(options, streams);
    const RunResult result = runSubmission(query, defaultClientFactory(), host, stop,
                                           RunOptions{.readTimeout = options.timeout});
    host.endLiveLine();
    switch (result.end) {
        case RunEnd::Completed:
            streams.err << kCompletionMessage << '\n';
            return 0;
        case RunEnd::Failed:
            streams.err << "linkcaster-cli: " << result.error << '\n';
            return 1;
        case RunEnd::Stopped:
            break;
    }
    streams.err << "linkcaster-cli: stopped\n";
    return kExitStopped;
}

}  // namespace linkcaster
