#include "cli/journal_command.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cli/journal_commands.h"
#include "cli/ledger_command.h"
#include "cli/output.h"
#include "cli/service_commands.h"
#include "console/output_file.h"
#include "db/link_database.h"
#include "text/utf8_path.h"

namespace linkcaster {

namespace {

namespace fs = std::filesystem;

// How much output the journal's commands gather before writing it.
constexpr std::size_t kOutputChunk = 64 * 1024;

LinkDatabase linkDatabase(const CliOptions& options) {
    // The program's own database may be an installed program's, kept in its data directory.
    return options.database ? LinkDatabase(fs::absolute(*options.database))
                            : LinkDatabase(LinkDatabase::defaultPlaces());
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// --output FILE must not take the place of what the program keeps, nor of a file unasked.
void checkOutput(const CliOptions& options, const fs::path& output, const fs::path& journal) {
    // Appended rather than joined with +, which GCC 12 at -O3 misreads as an overlapping copy.
    std::string name = "'";
    name += utf8FromPath(output);
    name += '\'';
    if (sameFile(output, journal)) {
        throw CommandError("--output " + name + " is the journal; export to another file");
    }
    const LinkDatabase database = linkDatabase(options);
    for (const auto& place : database.places()) {
        if (sameFile(output, place)) {
            throw CommandError("--output " + name +
                               " is the link database; export to another file");
        }
    }
    std::error_code error;
    const auto status = fs::symlink_status(output, error);
    if (fs::exists(status) && !options.force) {
        throw CommandError(name + " exists; use --force to replace it");
    }
    if (fs::exists(status) && !fs::is_regular_file(fs::status(output, error))) {
        throw CommandError(name + " is not a regular file");
    }
}

// Gathers output and hands it on in chunks; the first failure ends it.
class ChunkedOutput {
  public:
    explicit ChunkedOutput(std::ostream& out) : out_(out) {}

    // From now on to a new file in place of `target`, once it is complete.
    void toFile(const fs::path& target) { file_ = std::make_unique<console::OutputFile>(target); }

    bool add(std::string_view text) {
        buffer_ += text;
        return buffer_.size() < kOutputChunk || flush();
    }

    // False once a write failed; a file's failure throws.
    bool flush() {
        if (buffer_.empty() || writeError_ != 0) {
            return writeError_ == 0;
        }
        if (file_ != nullptr) {
            file_->write(buffer_);
        } else {
            writeError_ = writeOut(out_, buffer_);
        }
        buffer_.clear();
        return writeError_ == 0;
    }

    // Ends the output: the file, when there is one, put in its target's place.
    bool finish(bool replace) {
        if (!flush()) {
            return false;
        }
        if (file_) {
            file_->commit(replace);
        }
        return true;
    }

    int writeError() const { return writeError_; }

  private:
    std::ostream& out_;
    std::unique_ptr<console::OutputFile> file_;
    std::string buffer_;
    int writeError_ = 0;
};

// What the journal at `path` holds for the command, through `out`; an upgrade of the journal
// that another program makes is waited for and told on standard error.
void writeCommand(const CliOptions& options, const fs::path& path, ChunkedOutput& out,
                  CliStreams streams) {
    const Emit emit = [&out](std::string_view text) { return out.add(text); };
    const journal::UpgradeWait waiting = [streams](const std::string& message) {
        reportWarning(streams, message);
    };
    std::error_code error;
    if (options.command == CliOptions::Command::Services) {
        LinkDatabase database = linkDatabase(options);
        // No journal yet: every service is new.
        std::optional<journal::Journal> journal;
        if (fs::exists(path, error)) {
            journal.emplace(path, journal::Journal::Access::Read, waiting);
        }
        listServices(database, journal ? &*journal : nullptr,
                     options.deadAfter.value_or(kDefaultDeadAfter), options.json, emit);
        return;
    }
    if (options.command == CliOptions::Command::Ledger && options.output) {
        checkOutput(options, *options.output, path);
        out.toFile(*options.output);
    }
    if (!fs::exists(path, error)) {
        if (options.command == CliOptions::Command::ListRuns) {
            return;  // no journal yet: no runs
        }
        if (options.command == CliOptions::Command::Ledger) {
            return;  // nor anything sent
        }
        throw CommandError("the journal '" + utf8FromPath(path) + "' holds no runs");
    }
    journal::Journal journal(path, journal::Journal::Access::Read, waiting);
    if (options.command == CliOptions::Command::ListRuns) {
        listRuns(journal, options.json, emit);
        return;
    }
    if (options.command == CliOptions::Command::Ledger) {
        listLedger(journal, options.format, options.json, emit);
        return;
    }
    const std::int64_t id = resolveRun(journal, options.run);
    if (options.command == CliOptions::Command::Show) {
        showRun(journal, id, {.json = options.json, .reason = options.reason}, emit);
        return;
    }
    if (options.output) {
        checkOutput(options, *options.output, path);
        out.toFile(*options.output);
    }
    const formats::RunRowForm form{
        .headers = options.headerLanguage,
        .withClass = options.headerLanguage == formats::HeaderLanguage::Chinese,
        .byteOrderMark = options.byteOrderMark,
    };
    exportRun(journal, id, options.format ? *options.format : formats::defaultFormat(), form, emit);
}

}  // namespace

int runJournalCommand(const CliOptions& options, CliStreams streams) {
    ChunkedOutput out(streams.out);
    try {
        writeCommand(options, journalFile(options.journal), out, streams);
        out.finish(options.force);
    } catch (const std::exception& e) {
        return reportFailure(streams, e.what());
    }
    if (const int error = out.writeError(); error != 0) {
        const auto [code, message] = outputFailure(error);
        if (!message.empty()) {
            streams.err << message << '\n' << std::flush;
        }
        return code;
    }
    return 0;
}

}  // namespace linkcaster
