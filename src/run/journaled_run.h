#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/run_recorder.h"
#include "submit/run_settings.h"
#include "submit/submission_run.h"

namespace linkcaster {

class LinkDatabase;
class TemplateQuery;

// Where a run over the link database is recorded, and what the journal keeps it from sending.
struct JournalUse {
    journal::Journal* journal = nullptr;           // none: nothing is recorded and nothing skipped
    std::optional<std::int64_t> deadAfter;         // quarantine (see SkipRules)
    std::optional<std::chrono::minutes> cooldown;  // see SkipRules
    // Told, from any thread, when the journal cannot be written; the run goes on unrecorded.
    journal::RunRecorder::Warn warn = [](const std::string&) {};
};

struct JournaledResult {
    RunResult result;
    std::optional<std::int64_t> run;  // the run's id in the journal; nullopt when unrecorded
};

// The run over every template of `database` through `query` (made on it), for `domain`: its
// addresses recorded first with `settings`, then each row as it is shown, leaving out what the
// journal's rules say and, in the modern run, the hosts it holds. A journal that cannot be read or
// written never stops the run.
JournaledResult runJournaled(LinkDatabase& database, TemplateQuery& query, RunHost& host,
                             std::stop_token stop, RunOptions options, const RunSettings& settings,
                             const std::string& domain, const JournalUse& use);

enum class RecordedKind {
    Resume,       // the rows of a run that have no result, into the run itself
    RetryFailed,  // the failed rows of a run, in a new run linked to it
};

// A run of recorded addresses, ready to be sent with the settings its source was made with.
struct RecordedRun {
    RecordedKind kind = RecordedKind::Resume;
    std::int64_t source = 0;
    journal::RunSummary summary;
    RunSettings settings;
    std::vector<journal::Target> targets;
};

// Reads what `kind` sends of run `id`; a resume takes the run up in `journal`, which must then
// record it (runRecorded). Throws std::runtime_error with a message for the user: no such run,
// settings that cannot be used, a complete run to resume, a run another process still records,
// a run whose recording stopped before its end to resume without `force`.
RecordedRun prepareRecordedRun(journal::Journal& journal, std::int64_t id, RecordedKind kind,
                               bool force = false);

// Sends `run`'s addresses as they were recorded and records the rows in `journal`.
JournaledResult runRecorded(journal::Journal& journal, RecordedRun run, RunHost& host,
                            std::stop_token stop, RunOptions options,
                            const journal::RunRecorder::Warn& warn);

}  // namespace linkcaster
