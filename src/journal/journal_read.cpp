// Reading a journal: its runs, and the addresses and rows of one.
#include <limits>

#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/time_text.h"

namespace linkcaster::journal {

namespace {

// The largest status an HTTP answer has.
constexpr std::int64_t kMaxStatus = 999;

// What a list of runs shows of each, from runs r.
constexpr std::string_view kListedRunColumns =
    "r.id AS id, r.started AS started, r.ended AS ended, r.domain AS domain, r.mode AS mode, "
    "r.link_database AS link_database, r.link_database_hash AS link_database_hash, "
    "r.state AS state, r.error AS error, r.retry_of AS retry_of, r.row_count AS row_count, "
    "r.succeeded AS succeeded, r.failed AS failed, r.skipped AS skipped, "
    "r.placeholder AS placeholder, "
    "r.rows_expected AS rows_expected, r.recording_stopped AS recording_stopped";

// Every column of a run, its settings with its page list put back (as settingsJson writes it);
// a list written in pieces is kept as a BLOB of its text.
std::string allRunColumns() {
    // Expects the caller's query to name the table runs as r. A run without a page list gives its
    // settings untouched; otherwise the list becomes their member urls again. The cast matters
    // because json_set takes text but not a plain BLOB, so both stored forms of a list come out
    // alike.
    return std::string(kListedRunColumns) +
           ", CASE WHEN r.page_list IS NULL THEN r.settings "
           "ELSE json_set(r.settings, '$.urls', (SELECT CAST(urls AS TEXT) FROM page_lists WHERE "
           "id = "
           "r.page_list)) END AS settings";
}

// A row's sequence number, as a run numbers its rows; any other is no row this program made.
std::int32_t sequenceOf(const std::filesystem::path& file, const sqlite::Statement& s) {
    const std::int64_t seq = s.integer("seq");
    // Checked on the full 64 bits before the cast below: 1 to 2147483647 pass, while 0 or
    // 2147483648 throw instead of wrapping into another row's number.
    if (seq < 1 || seq > std::numeric_limits<std::int32_t>::max()) {
        throw RefusedError(quoted(file) + " holds a row numbered " + std::to_string(seq) +
                           ", which no run has; it is left as it is");
    }
    return static_cast<std::int32_t>(seq);
}

// A status as a row holds one: three digits, or none.
std::optional<int> statusOf(const std::filesystem::path& file, const sqlite::Statement& s) {
    const auto status = s.optionalInteger("status");
    // 0 and 999 pass, -1 and 1000 throw. A NULL status is no error and comes back as nullopt.
    if (status && (*status < 0 || *status > kMaxStatus)) {
        throw RefusedError(quoted(file) + " holds a row of status " + std::to_string(*status) +
                           ", which no answer has; it is left as it is");
    }
    return status ? std::optional<int>(static_cast<int>(*status)) : std::nullopt;
}

// Takes a statement already bound but not yet stepped, which must select seq, template_id,
// template and address. The targets keep the statement's order, and one refused sequence number
// throws away the whole list.
std::vector<Target> targetsOf(const std::filesystem::path& file, sqlite::Statement& s) {
    std::vector<Target> targets;
    while (s.step()) {
        targets.push_back({sequenceOf(file, s), s.optionalInteger("template_id"),
                           s.optionalText("template"), s.text("address")});
    }
    return targets;
}

}  // namespace

// Turns the current row of a query over kListedRunColumns into a summary. The settings are not
// read here, since a listed query does not select them; runs() and run() add them. State and
// recordingStopped may differ from what the row holds, as worked out below.
RunSummary Journal::Impl::summaryFrom(const sqlite::Statement& s) {
    RunSummary r;
    r.id = s.integer("id");
    r.started = s.text("started");
    r.ended = s.optionalText("ended");
    r.info.domain = s.text("domain");
    r.info.mode = s.text("mode");
    r.info.linkDatabase = s.text("link_database");
    r.info.linkDatabaseHash = s.text("link_database_hash");
    // A state name not known here counts as Running, so the lock probe below then decides whether
    // it shows as interrupted.
    r.state = runStateFromName(s.text("state")).value_or(RunState::Running);
    r.error = s.optionalText("error").value_or("");
    r.info.retryOf = s.optionalInteger("retry_of");
    r.rows = s.integer("row_count");
    r.succeeded = s.integer("succeeded");
    r.failed = s.integer("failed");
    r.skipped = s.integer("skipped");
    r.info.placeholder = s.text("placeholder");
    r.rowsExpected = s.optionalInteger("rows_expected");
    r.recordingStopped = s.optionalText("recording_stopped");
    if (!r.recordingStopped) {
        // Noted beside the journal, where it could not be written into it.
        if (!stopNotes) {
            // Read when the first run needs it and kept, so listing many runs does not read the
            // notes again for each.
            stopNotes = StopNotes(file).read();
        }
        const auto note = stopNotes->find(r.id);
        // The start must match as well as the id, the same test takeStopNotes makes, so a note
        // about another run that had this id is not taken for this one.
        if (note != stopNotes->end() && note->second.started == r.started) {
            r.recordingStopped = note->second.why;
        }
    }
    // beginRun takes the run's lock before its row is committed, and endRun lets go only after
    // trying to write the final state. A running row whose lock nobody holds therefore belongs to
    // a run that stopped without ending. Only the summary changes; the row stays as it is.
    if (r.state == RunState::Running && !runLocks(RunLocks::Use::Probe).held(r.id)) {
        r.state = RunState::Interrupted;
    }
    return r;
}

std::vector<RunSummary> Journal::runs(RunFields fields) {
    return reading(file_, [&]() -> std::vector<RunSummary> {
        std::vector<RunSummary> all;
        if (!impl_->hasRuns()) {
            return all;
        }
        const bool listed = fields == RunFields::Listed;
        auto s = impl_->db.prepare("SELECT " +
                                   (listed ? std::string(kListedRunColumns) : allRunColumns()) +
                                   " FROM runs r ORDER BY id");
        while (s.step()) {
            all.push_back(impl_->summaryFrom(s));
            // Only the query built from allRunColumns has a settings column; the listed one must
            // not be asked for it.
            if (!listed) {
                all.back().info.settings = s.text("settings");
            }
        }
        return all;
    });
}

std::optional<RunSummary> Journal::run(std::int64_t id) {
    return reading(file_, [&]() -> std::optional<RunSummary> {
        if (!impl_->hasRuns()) {
            return std::nullopt;
        }
        auto s = impl_->db.prepare("SELECT " + allRunColumns() + " FROM runs r WHERE id = ?");
        s.bind(1, id);
        if (!s.step()) {
            return std::nullopt;
        }
        RunSummary summary = impl_->summaryFrom(s);
        summary.info.settings = s.text("settings");
        return summary;
    });
}

std::optional<std::int64_t> Journal::lastRun() {
    return reading(file_, [&]() -> std::optional<std::int64_t> {
        if (!impl_->hasRuns()) {
            return std::nullopt;
        }
        // Over an empty table max() gives one row holding NULL, not no row.
        return impl_->db.queryInteger("SELECT max(id) FROM runs");
    });
}

// Rebuilds a row's reason from its stored parts. For an unknown code the stored arguments and
// detail are dropped, and the printed text becomes the only argument.
Reason Journal::Impl::reasonFrom(std::string_view code, const std::optional<std::string>& args,
                                 std::string detail, const std::string& text) {
    const auto known = reasonCodeFromName(code);
    if (!known) {
        // A code this program has no name for: its words as the run printed them.
        return {ReasonCode::Other, {text}, {}};
    }
    Reason reason{*known, {}, std::move(detail)};
    if (args) {
        // SQLite's own JSON reader takes the array apart.
        if (!jsonValues) {
            // Prepared once and kept for the rows that follow. The key of an array element is its
            // index, so ["a","b"] comes back as a, then b.
            jsonValues = db.prepare("SELECT value FROM json_each(?) ORDER BY key");
        }
        jsonValues->bind(1, *args);
        while (jsonValues->step()) {
            reason.args.push_back(jsonValues->text("value"));
        }
        // SQLite refuses new bindings on a statement that was stepped and not reset, so the next
        // row's bind depends on this.
        jsonValues->reset();
    }
    return reason;
}

std::vector<Target> Journal::unfinishedTargets(std::int64_t run) {
    return reading(file_, [&]() -> std::vector<Target> {
        if (!impl_->hasRuns()) {
            return {};
        }
        // A target counts as unfinished when it has no result at all: with targets 1, 2 and 3 and
        // results for 1 and 3, only 2 is returned. A failed or skipped row has a result and is
        // left out.
        auto s = impl_->db.prepare(
            "SELECT seq, template_id, template, address FROM run_targets t WHERE run = ?1 AND NOT "
            "EXISTS (SELECT 1 FROM results r WHERE r.run = ?1 AND r.seq = t.seq) ORDER BY seq");
        s.bind(1, run);
        return targetsOf(file_, s);
    });
}

std::vector<Target> Journal::failedTargets(std::int64_t run) {
    return reading(file_, [&]() -> std::vector<Target> {
        if (!impl_->hasRuns()) {
            return {};
        }
        // IS NOT also keeps rows whose class is NULL; with <> the comparison would be NULL and
        // those failures would be lost.
        auto s = impl_->db.prepare(
            "SELECT seq, template_id, template, address FROM run_rows WHERE run = ? AND NOT ok "
            "AND class IS NOT 'skipped' "
            "ORDER BY seq");
        s.bind(1, run);
        return targetsOf(file_, s);
    });
}

// Gives the top-level members that are single values, with the page list among them as urls. An
// unknown run gives an empty map.
std::map<std::string, std::string> Journal::settingsOf(std::int64_t run) {
    return reading(file_, [&]() -> std::map<std::string, std::string> {
        std::map<std::string, std::string> settings;
        if (!impl_->hasRuns()) {
            return settings;
        }
        // SQLite's own JSON reader takes the object apart.
        auto s = impl_->db.prepare("SELECT j.key AS name, j.value AS value FROM (SELECT " +
                                   allRunColumns() +
                                   " FROM runs r WHERE r.id = ?) u, json_each(u.settings) j "
                                   "WHERE j.type NOT IN ('object', 'array')");
        s.bind(1, run);
        while (s.step()) {
            // json_each turns JSON true and false into 1 and 0, so those are the values found
            // here, not the words. If a name came twice, emplace would keep the first.
            settings.emplace(s.text("name"), s.text("value"));
        }
        return settings;
    });
}

namespace {

// One row of run_rows, read with forEachRow's statement.
void readRow(Journal::Impl& impl, const sqlite::Statement& s, JournalRow& row) {
    row.target.sequence = sequenceOf(impl.file, s);
    row.target.templateId = s.optionalInteger("template_id");
    row.target.templateText = s.optionalText("template");
    row.outcome.address = s.text("address");
    // A row the run made beyond the addresses it recorded has no target of its own.
    row.target.address = s.optionalText("target_address").value_or(row.outcome.address);
    row.outcome.sequence = row.target.sequence;
    row.outcome.ok = s.integer("ok") != 0;
    row.outcome.status = statusOf(impl.file, s);
    row.outcome.reasonText = s.text("reason_text");
    row.outcome.reason =
        impl.reasonFrom(s.text("reason_code"), s.optionalText("reason_args"),
                        s.optionalText("reason_detail").value_or(""), row.outcome.reasonText);
    const auto named = s.optionalText("class");
    const auto outcomeClass = named ? outcomeClassFromName(*named) : std::nullopt;
    // The argument of value_or is evaluated even when a class was named, so reason and status must
    // be set before this. The computed class is used only when the row has none or one with an
    // unknown name.
    row.outcome.outcomeClass =
        outcomeClass.value_or(classifyOutcome(row.outcome.reason, row.outcome.status, false));
    row.outcome.finalAddress = s.text("final_address");
    row.outcome.elapsed = std::chrono::milliseconds(s.integer("elapsed_ms"));
    // Milliseconds since the Unix epoch, kept both as a time point and as text.
    const std::int64_t knownAt = s.integer("known_at");
    row.outcome.knownAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(knownAt));
    row.knownAt = isoUtc(knownAt);
}

}  // namespace

// Visits the rows in sequence order until `visit` returns false. Rows are read as they are
// visited, so one that is refused throws after the earlier ones were already handed out.
void Journal::forEachRow(std::int64_t run, const std::function<bool(const JournalRow&)>& visit) {
    return reading(file_, [&]() -> void {
        if (!impl_->hasRuns()) {
            return;
        }
        auto s = impl_->db.prepare(
            "SELECT seq, template_id, template, address, ok, status, reason_code, reason_args, "
            "reason_detail, reason_text, final_address, elapsed_ms, known_at, target_address, "
            "class "
            "FROM run_rows WHERE run = ? ORDER BY seq");
        s.bind(1, run);
        // One object serves all rows, so `visit` must copy what it wants to keep. A field newly
        // filled by readRow has to be assigned for each row, or it would carry over the previous
        // row's value.
        JournalRow row;
        while (s.step()) {
            readRow(*impl_, s, row);
            if (!visit(row)) {
                return;
            }
        }
    });
}

}  // namespace linkcaster::journal
