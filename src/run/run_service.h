#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "journal/journal.h"
#include "run/journaled_run.h"
#include "run/run_options.h"
#include "submit/modern/modern_engine.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"

// What the window and the tool both do to put a run together: the journal, the site's recently
// submitted pages, the journal's rules, resume and retry, and the warnings on the way. Each
// calls these and only shows what they report.
namespace linkcaster {

// What a run says on the way without stopping.
struct RunWarning {
    enum class Kind {
        JournalUnavailable,  // the journal cannot be had, read or written; the run goes on
        PartlyRecorded,      // a resumed run's addresses were not all recorded: only those go
        JournalUpgrading,    // another program is upgrading the journal: the run waits for it
    };
    Kind kind;
    std::string message;  // English, for the user
};
// Told of each warning, from any thread.
using RunWarn = std::function<void(const RunWarning& warning)>;

// A journal never stops a run: does `work`, a journal's part of the run, and gives its value;
// when it throws, `warn` is told what failed and `without` (what the run does instead), and
// nullopt comes back.
template <typename Work>
auto bestEffort(const RunWarn& warn, std::string_view without, Work&& work)
    -> std::optional<decltype(work())> {
    try {
        return work();
    } catch (const std::exception& e) {
        warn({RunWarning::Kind::JournalUnavailable,
              std::string(e.what()) + "; " + std::string(without)});
        return std::nullopt;
    }
}

// Tells `warn` (JournalUpgrading) when a journal being opened waits for another program's
// upgrade of it.
journal::UpgradeWait upgradeWarn(const RunWarn& warn);

// What to do with a file in the journal's place that is no journal of ours.
enum class ForeignJournal {
    Refuse,  // throw journal::RefusedError: the user named the file and is told at once
    Warn,    // warn and go on unrecorded, as for a journal that cannot be had
};

// The journal runs are recorded in, at `file` (made when missing), or none after `warn` says why:
// the environment names no home for it, or it cannot be opened or made. A wait for another
// program's upgrade of it is told to `warn` too; `stop` ends it, with no journal and no warning.
std::unique_ptr<journal::Journal> openRunJournal(const std::optional<std::filesystem::path>& file,
                                                 const RunWarn& warn, ForeignJournal foreign,
                                                 std::stop_token stop = {});

// Makes a run's options from its settings and what its announcing needs (runOptionsWith; a test
// or a dry run puts its own engine in).
using MakeRunOptions = std::function<RunOptions(const RunSettings&, AnnounceContext)>;

// The options of a run for `domain` with `settings`. The modern run leaves out the page URLs
// `journal` (none: no journal) says went to IndexNow within announce::kIndexNowResubmitWait; the
// exact run sends no IndexNow request, so the journal is not asked. With `readSite`, a modern
// run first reads the user's site as readSite (site_reading.h) does, until `stop`.
RunOptions announcingOptions(const RunSettings& settings, const std::string& domain,
                             journal::Journal* journal, const MakeRunOptions& make,
                             const RunWarn& warn, bool readSite = false, std::stop_token stop = {});

// A run over every template of the link database, as the user asked for it.
struct NewRun {
    RunSettings settings;  // the site as the user gave it: the run's domain fills in the rest
    std::optional<std::int64_t> deadAfter;         // quarantine (see SkipRules); none: off
    std::optional<std::chrono::minutes> cooldown;  // see SkipRules
    MakeRunOptions makeOptions = runOptionsWith;
    bool readSite = true;  // read the site's pages and feed first (see announcingOptions)
};

// Runs `run` for `domain` over `database` through `query`, recorded in `journal` (none: not
// recorded, nothing skipped). Warnings go to `warn`; nothing the journal does stops the run.
JournaledResult runNew(LinkDatabase& database, TemplateQuery& query, RunHost& host,
                       std::stop_token stop, const NewRun& run, const std::string& domain,
                       journal::Journal* journal, const RunWarn& warn);

// Reads what `kind` sends of run `id` of `journal` (see prepareRecordedRun, `force` included)
// and warns when a resumed run's addresses were not all recorded. Throws std::runtime_error as
// that does.
RecordedRun prepareRecorded(journal::Journal& journal, std::int64_t id, RecordedKind kind,
                            const RunWarn& warn, bool force = false);

// Sends `run` with the settings it was recorded with and records its rows in `journal`.
JournaledResult sendRecorded(journal::Journal& journal, RecordedRun run, RunHost& host,
                             std::stop_token stop, const MakeRunOptions& make, const RunWarn& warn);

// How many templates of `database` the journal finds dead in each of their last
// kDefaultDeadAfter runs for `domain`; nullopt when the journal cannot say (after a warning).
std::optional<std::size_t> deadTemplateCount(LinkDatabase& database, journal::Journal& journal,
                                             const std::string& domain, const RunWarn& warn);

}  // namespace linkcaster
