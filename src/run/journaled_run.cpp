#include "run/journaled_run.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "db/link_database.h"
#include "db/link_table.h"
#include "db/template_query.h"
#include "run/run_journal.h"
#include "submit/service_health.h"
#include "submit/target_source.h"

namespace linkcaster {

namespace {

// Hosts held by a Retry-After an earlier run saw are honoured by the modern run; the exact run
// sends what it always sent. A journal that cannot say holds nothing.
void honourHolds(journal::Journal& journal, const RunSettings& settings, RunOptions& options,
                 const journal::RunRecorder::Warn& warn) {
    if (settings.mode != EngineMode::Modern) {
        return;
    }
    try {
        options.held = heldHosts(journal);
    } catch (const std::exception& e) {
        warn(std::string(e.what()) + "; no host is held");
    }
}

}  // namespace

JournaledResult runJournaled(LinkDatabase& database, TemplateQuery& query, RunHost& host,
                             std::stop_token stop, RunOptions options, const RunSettings& settings,
                             const std::string& domain, const JournalUse& use) {
    if (use.journal == nullptr) {
        const RunResult result = runSubmission(query, host, stop, options);
        host.settle();
        return {result, std::nullopt};
    }
    honourHolds(*use.journal, settings, options, use.warn);
    const SkipRules rules{use.deadAfter, use.cooldown, domain};
    if (rules.deadAfter || rules.cooldown) {
        try {
            auto skipped = std::make_shared<const std::map<std::string, Reason>>(
                skippedTemplates(database, *use.journal, rules));
            options.skip = [skipped](const std::string& text) {
                const auto it = skipped->find(text);
                return it == skipped->end() ? std::nullopt : std::optional<Reason>(it->second);
            };
        } catch (const DatabaseError&) {
            // A link database that cannot be read is the run's to report.
        } catch (const std::exception& e) {
            use.warn(std::string(e.what()) + "; nothing is left out");
        }
    }
    // The run's addresses first, then each row as shown.
    std::optional<journal::RunRecorder> recorder;
    std::optional<JournalingHost> journaling;
    try {
        database.open();
    } catch (const std::exception&) {
        // A link database that cannot be read is the run's to report; nothing ran.
    }
    if (database.isOpen()) {
        recorder.emplace(*use.journal, runInfoFor(domain, settings, database, rules), use.warn);
        try {
            query.setText(kTemplateQueryText);
            query.open();
            recordTargets(query, domain, *recorder);
        } catch (const std::exception&) {
            // The run opens it again and says what is wrong with it.
        }
        journaling.emplace(host, *recorder);
    }
    JournaledResult out;
    out.result =
        runSubmission(query, journaling ? static_cast<RunHost&>(*journaling) : host, stop, options);
    host.settle();  // what the host records of the rows is part of the run
    if (recorder) {
        recorder->finish(runStateOf(out.result.end), out.result.error);
        out.run = recorder->runId();
    }
    return out;
}

RecordedRun prepareRecordedRun(journal::Journal& journal, std::int64_t id, RecordedKind kind,
                               bool force) {
    RecordedRun run;
    run.kind = kind;
    run.source = id;
    const auto summary = journal.run(id);
    if (!summary) {
        throw std::runtime_error("no run " + std::to_string(id) + " in the journal");
    }
    run.summary = *summary;
    run.settings = settingsFromJournal(journal.settingsOf(id));
    if (const auto problems = settingsProblems(run.settings); !problems.empty()) {
        throw std::runtime_error("run " + std::to_string(id) + "'s settings: " + problems.front());
    }
    if (kind == RecordedKind::Resume) {
        if (run.summary.recordingStopped && !force) {
            throw std::runtime_error(
                "run " + std::to_string(id) + "'s results were not all recorded (" +
                *run.summary.recordingStopped +
                "): the rows without one may have been sent already; --force sends them again");
        }
        if (run.summary.state == journal::RunState::Completed && !run.summary.recordingStopped) {
            throw std::runtime_error("run " + std::to_string(id) +
                                     " is complete: nothing to resume");
        }
        if (!journal.resumeRun(id)) {
            throw std::runtime_error("run " + std::to_string(id) +
                                     " is still being recorded by another process");
        }
        run.targets = journal.unfinishedTargets(id);
    } else {
        run.targets = journal.failedTargets(id);
    }
    return run;
}

JournaledResult runRecorded(journal::Journal& journal, RecordedRun run, RunHost& host,
                            std::stop_token stop, RunOptions options,
                            const journal::RunRecorder::Warn& warn) {
    honourHolds(journal, run.settings, options, warn);
    std::optional<journal::RunRecorder> recorder;
    if (run.kind == RecordedKind::Resume) {
        recorder.emplace(journal, run.source, warn);
    } else {
        journal::RunInfo info = run.summary.info;
        info.retryOf = run.source;
        recorder.emplace(journal, info, warn);
        for (const auto& target : run.targets) {
            recorder->add(target);
        }
    }
    JournalingHost journaling(host, *recorder);
    TargetSource source(std::move(run.targets));
    JournaledResult out;
    out.result = runSubmission(source, journaling, stop, options);
    host.settle();
    recorder->finish(runStateOf(out.result.end), out.result.error);
    out.run = recorder->runId();
    return out;
}

}  // namespace linkcaster
