// Reading a journal: its runs, and the addresses and rows of one.
#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/time_text.h"

namespace linkcaster::journal {

namespace {

constexpr std::string_view kRunColumns =
    "id, started, ended, domain, mode, settings, link_database, link_database_hash, state, "
    "error, retry_of, row_count, succeeded, failed, placeholder, rows_expected";

std::vector<Target> targetsOf(sqlite::Statement& s) {
    std::vector<Target> targets;
    while (s.step()) {
        targets.push_back({static_cast<std::int32_t>(s.integer("seq")),
                           s.optionalInteger("template_id"), s.optionalText("template"),
                           s.text("address")});
    }
    return targets;
}

}  // namespace

RunSummary Journal::Impl::summaryFrom(const sqlite::Statement& s) {
    RunSummary r;
    r.id = s.integer("id");
    r.started = s.text("started");
    r.ended = s.optionalText("ended");
    r.info.domain = s.text("domain");
    r.info.mode = s.text("mode");
    r.info.settings = s.text("settings");
    r.info.linkDatabase = s.text("link_database");
    r.info.linkDatabaseHash = s.text("link_database_hash");
    r.state = runStateFromName(s.text("state")).value_or(RunState::Running);
    r.error = s.optionalText("error").value_or("");
    r.info.retryOf = s.optionalInteger("retry_of");
    r.rows = s.integer("row_count");
    r.succeeded = s.integer("succeeded");
    r.failed = s.integer("failed");
    r.info.placeholder = s.text("placeholder");
    r.rowsExpected = s.optionalInteger("rows_expected");
    if (r.state == RunState::Running && !runLocks().held(r.id)) {
        r.state = RunState::Interrupted;
    }
    return r;
}

std::vector<RunSummary> Journal::runs() {
    std::vector<RunSummary> all;
    if (!impl_->hasRuns()) {
        return all;
    }
    auto s = impl_->db.prepare("SELECT " + std::string(kRunColumns) + " FROM runs ORDER BY id");
    while (s.step()) {
        all.push_back(impl_->summaryFrom(s));
    }
    return all;
}

std::optional<RunSummary> Journal::run(std::int64_t id) {
    if (!impl_->hasRuns()) {
        return std::nullopt;
    }
    auto s = impl_->db.prepare("SELECT " + std::string(kRunColumns) + " FROM runs WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) {
        return std::nullopt;
    }
    return impl_->summaryFrom(s);
}

std::optional<std::int64_t> Journal::lastRun() {
    if (!impl_->hasRuns()) {
        return std::nullopt;
    }
    return impl_->db.queryInteger("SELECT max(id) FROM runs");
}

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
            jsonValues = db.prepare("SELECT value FROM json_each(?) ORDER BY key");
        }
        jsonValues->bind(1, *args);
        while (jsonValues->step()) {
            reason.args.push_back(jsonValues->text("value"));
        }
        jsonValues->reset();
    }
    return reason;
}

std::vector<Target> Journal::unfinishedTargets(std::int64_t run) {
    if (!impl_->hasRuns()) {
        return {};
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address FROM run_targets t WHERE run = ?1 AND NOT "
        "EXISTS (SELECT 1 FROM results r WHERE r.run = ?1 AND r.seq = t.seq) ORDER BY seq");
    s.bind(1, run);
    return targetsOf(s);
}

std::vector<Target> Journal::failedTargets(std::int64_t run) {
    if (!impl_->hasRuns()) {
        return {};
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address FROM run_rows WHERE run = ? AND NOT ok "
        "ORDER BY seq");
    s.bind(1, run);
    return targetsOf(s);
}

std::map<std::string, std::string> Journal::settingsOf(std::int64_t run) {
    std::map<std::string, std::string> settings;
    if (!impl_->hasRuns()) {
        return settings;
    }
    // SQLite's own JSON reader takes the object apart.
    auto s = impl_->db.prepare(
        "SELECT j.key AS name, j.value AS value FROM runs, json_each(runs.settings) j "
        "WHERE runs.id = ? AND j.type NOT IN ('object', 'array')");
    s.bind(1, run);
    while (s.step()) {
        settings.emplace(s.text("name"), s.text("value"));
    }
    return settings;
}

namespace {

// One row of run_rows, read with forEachRow's statement.
void readRow(Journal::Impl& impl, const sqlite::Statement& s, JournalRow& row) {
    row.target.sequence = static_cast<std::int32_t>(s.integer("seq"));
    row.target.templateId = s.optionalInteger("template_id");
    row.target.templateText = s.optionalText("template");
    row.outcome.address = s.text("address");
    // A row the run made beyond the addresses it recorded has no target of its own.
    row.target.address = s.optionalText("target_address").value_or(row.outcome.address);
    row.outcome.sequence = row.target.sequence;
    row.outcome.ok = s.integer("ok") != 0;
    const auto status = s.optionalInteger("status");
    row.outcome.status = status ? std::optional<int>(static_cast<int>(*status)) : std::nullopt;
    row.outcome.reasonText = s.text("reason_text");
    row.outcome.reason =
        impl.reasonFrom(s.text("reason_code"), s.optionalText("reason_args"),
                        s.optionalText("reason_detail").value_or(""), row.outcome.reasonText);
    const auto named = s.optionalText("class");
    const auto outcomeClass = named ? outcomeClassFromName(*named) : std::nullopt;
    row.outcome.outcomeClass =
        outcomeClass.value_or(classifyOutcome(row.outcome.reason, row.outcome.status, false));
    row.outcome.finalAddress = s.text("final_address");
    row.outcome.elapsed = std::chrono::milliseconds(s.integer("elapsed_ms"));
    const std::int64_t knownAt = s.integer("known_at");
    row.outcome.knownAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(knownAt));
    row.knownAt = isoUtc(knownAt);
}

}  // namespace

void Journal::forEachRow(std::int64_t run, const std::function<bool(const JournalRow&)>& visit) {
    if (!impl_->hasRuns()) {
        return;
    }
    auto s = impl_->db.prepare(
        "SELECT seq, template_id, template, address, ok, status, reason_code, reason_args, "
        "reason_detail, reason_text, final_address, elapsed_ms, known_at, target_address, class "
        "FROM run_rows WHERE run = ? ORDER BY seq");
    s.bind(1, run);
    JournalRow row;
    while (s.step()) {
        readRow(*impl_, s, row);
        if (!visit(row)) {
            return;
        }
    }
}

}  // namespace linkcaster::journal
