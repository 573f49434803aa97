/*
 * Takes linkcaster-cli's arguments to an exit code. runCli answers --help and --version by itself,
 * has the rest parsed into CliOptions, and passes them to runCommand, which picks the one function
 * that does the work and returns its code.
 */
#include "cli/cli.h"

#include <string>

#include "cli/cli_options.h"
#include "cli/journal_command.h"
#include "cli/key_command.h"
#include "cli/output.h"
#include "cli/run_commands.h"
#include "cli/site_check_command.h"
#include "cli/verify_command.h"
#include "console/text.h"
#include "console/usage_error.h"
#include "linkcaster/version.h"

namespace linkcaster {

namespace {

constexpr std::string_view kVersion = "linkcaster-cli " LINKCASTER_VERSION "\n";

// The command the options name, carried out.
int runCommand(const CliOptions& options, CliStreams streams, std::stop_token stop) {
    // This and newKey are tested before the switch because neither sets a command: both leave it
    // at Run, and the switch would start a run.
    if (options.checkSite) {
        return runCheckSite(options, streams, stop);
    }
    if (options.newKey) {
        return runNewKey(options, streams);
    }
    switch (options.command) {
        case CliOptions::Command::Run:
            return runDomains(options, streams, stop);
        case CliOptions::Command::Resume:
        case CliOptions::Command::RetryFailed:
            return runResumeOrRetry(options, streams, stop);
        case CliOptions::Command::VerifyRun:
            return runVerifyRun(options, streams, stop);
        // The commands are listed without a default, so that a compiler can warn when a new one is
        // not handled.
        case CliOptions::Command::ListRuns:
        case CliOptions::Command::Show:
        case CliOptions::Command::Export:
        case CliOptions::Command::Services:
        case CliOptions::Command::Ledger:
            break;
    }
    return runJournalCommand(options, streams);
}

}  // namespace

int runCli(std::span<const std::string> args, CliStreams streams, std::stop_token stop) {
    // --help and --version go before anything else is looked at, as long as they are options.
    for (const auto& arg : args) {
        // What follows "--" is a domain, even if it reads --help.
        if (arg == "--") {
            break;
        }
        if (arg == "--help") {
            return writeAll(streams, usageText());
        }
        if (arg == "--version") {
            return writeAll(streams, kVersion);
        }
    }
    CliOptions options;
    try {
        options = parseArguments(args);
    } catch (const console::UsageError& e) {
        // The message may quote an argument as typed, so it is made printable before it reaches
        // the terminal.
        streams.err << kProgramPrefix << console::printable(e.what()) << "\n\n" << usageText();
        return 2;
    }
    return runCommand(options, streams, stop);
}

}  // namespace linkcaster
