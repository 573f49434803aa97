#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/journal_commands.h"
#include "formats/format.h"
#include "formats/journal_tables.h"
#include "submit/run_settings.h"

namespace linkcaster {

// The most domains --domains-at-once runs together, each on a thread of its own.
inline constexpr int kMaxDomainsAtOnce = 256;

// What the command line asks for, as the option table fills it in.
struct CliOptions {
    enum class Command {
        Run,
        ListRuns,
        Show,
        Export,
        Resume,
        RetryFailed,
        Services,
        Ledger,
        VerifyRun
    };

    std::optional<std::filesystem::path> database;
    RunSettings settings;
    bool json = false;
    bool reason = false;
    bool dryRun = false;
    bool verify = false;  // check each success row's page as soon as it succeeds
    // Modern runs of this many domains at once through one scheduler; 0: one after the other.
    int domainsAtOnce = 0;
    std::vector<std::string> domains;  // in the order given, --domains FILE's after the rest
    std::optional<std::filesystem::path> domainsFile;
    // ---- The journal ----
    Command command = Command::Run;
    std::optional<std::filesystem::path> journal;  // --journal FILE
    bool noJournal = false;
    RunRef run;  // of --show, --export, --resume, --retry-failed and --verify-run
    const formats::Format* format = nullptr;  // of --export; the default when none
    std::optional<std::filesystem::path> output;
    bool byteOrderMark = false;  // --bom: CSV begins with UTF-8's byte order mark
    // --header-language zh: the window's columns (the class included) under Chinese headers.
    formats::HeaderLanguage headerLanguage = formats::HeaderLanguage::English;
    bool force = false;  // --output may replace a file; --resume may send rows again
    std::optional<std::int64_t> deadAfter;  // --quarantine-after
    bool includeQuarantined = false;
    std::optional<std::chrono::minutes> cooldown;
    // ---- Announcing ----
    std::optional<std::filesystem::path> urlsFile;
    bool checkSite = false;
    bool newKey = false;  // --indexnow-new-key
};

// Where an option's line goes in the help.
enum class HelpGroup { Run, Announce, Journal };

// One option of linkcaster-cli: the parser and the help both come from the table of these.
struct CliOption {
    std::string_view name;      // "--db"
    std::string_view argument;  // what follows it, as the help names it; empty for a flag
    HelpGroup group;
    std::string help;  // one text; the help wraps it
    // Takes the option (and its argument, empty for a flag) into `options`. Throws
    // console::UsageError for an argument it cannot take.
    void (*take)(CliOptions& options, const std::string& name, const std::string& argument);
};

// Every option, in the order the help lists them.
std::span<const CliOption> cliOptions();

// The options `args` (without the program name) give, checked against each other. Throws
// console::UsageError.
CliOptions parseArguments(std::span<const std::string> args);

// What --help writes.
const std::string& usageText();

}  // namespace linkcaster
