// What the journal knows of services and hosts: each service's health, recent successes for a
// cooldown, hosts held by a Retry-After, and pages IndexNow took a short while ago.
#include "journal/content_hash.h"
#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/time_text.h"

namespace linkcaster::journal {

namespace {

// A service's row in `services` with its template, as the target of its newest row names it.
constexpr std::string_view kServiceRows =
    "SELECT t.template AS template, s.runs AS runs, s.last_class AS last_class, "
    "s.last_success AS last_success, s.dead_before AS dead_before, "
    "(SELECT started FROM runs WHERE id = s.dead_since_run) AS dead_since, "
    "s.last_run_dead AS last_run_dead, "
    "(SELECT started FROM runs WHERE id = s.last_run) AS last_run_started, s.stale AS stale "
    "FROM services s LEFT JOIN targets t ON t.run = s.last_run AND t.seq = s.last_seq";

// The history a service's row holds (one that is not stale), read with kServiceRows.
ServiceHistory historyFrom(const sqlite::Statement& row) {
    ServiceHistory history;
    history.runs = row.integer("runs");
    const auto named = row.optionalText("last_class");
    history.lastClass = named ? outcomeClassFromName(*named) : std::nullopt;
    if (const auto at = row.optionalInteger("last_success")) {
        history.lastSuccess = isoUtc(*at);
    }
    if (row.integer("last_run_dead") != 0) {
        const std::int64_t before = row.integer("dead_before");
        history.deadRuns = before + 1;
        history.deadSince =
            before > 0 ? row.optionalText("dead_since") : row.optionalText("last_run_started");
    }
    return history;
}

// One service's history as its rows come, newest first.
struct HistoryFromRows {
    ServiceHistory history;
    std::optional<std::int64_t> run;
    bool counting = true;  // still in the newest runs in which every row was dead
    bool runDead = true;
    std::optional<std::string> runStarted;
    std::optional<std::int64_t> lastSuccess;

    void add(std::int64_t rowRun, const std::string& started, OutcomeClass outcome, bool ok,
             std::int64_t knownAt) {
        if (rowRun != run) {
            closeRun();
            run = rowRun;
            runDead = true;
            runStarted = started;
        }
        if (!history.lastClass) {
            history.lastClass = outcome;
        }
        runDead = runDead && outcome == OutcomeClass::Dead;
        if (ok) {
            lastSuccess = std::max(lastSuccess.value_or(knownAt), knownAt);
        }
    }

    ServiceHistory end() {
        closeRun();
        if (lastSuccess) {
            history.lastSuccess = isoUtc(*lastSuccess);
        }
        return history;
    }

  private:
    void closeRun() {
        if (!run) {
            return;
        }
        ++history.runs;
        if (counting && runDead) {
            ++history.deadRuns;
            history.deadSince = runStarted;
        } else {
            counting = false;
        }
    }
};

// The class of a row of historyFromRows's statement; one recorded before classes were follows
// from its reason.
OutcomeClass classOfRow(const sqlite::Statement& s) {
    const auto named = s.optionalText("class");
    if (const auto outcome = named ? outcomeClassFromName(*named) : std::nullopt) {
        return *outcome;
    }
    const Reason reason(reasonCodeFromName(s.text("reason_code")).value_or(ReasonCode::Other));
    const auto status = s.optionalInteger("status");
    return classifyOutcome(
        reason, status ? std::optional<int>(static_cast<int>(*status)) : std::nullopt, false);
}

}  // namespace

std::map<std::string, Hold> Journal::holds(std::int64_t now) {
    return reading(file_, [&]() -> std::map<std::string, Hold> {
        std::map<std::string, Hold> held;
        if (!impl_->hasRuns()) {
            return held;
        }
        auto s = impl_->db.prepare(
            "SELECT host, min(until, ?2) AS until, status FROM holds WHERE until > ?1");
        s.bind(1, now).bind(2, now + std::chrono::milliseconds(kMaxHold).count());
        while (s.step()) {
            Hold hold{s.text("host"), s.integer("until"), static_cast<int>(s.integer("status"))};
            held.emplace(hold.host, std::move(hold));
        }
        return held;
    });
}

ServiceHistory Journal::serviceHistory(std::string_view templateText) {
    return reading(file_, [&]() -> ServiceHistory {
        ServiceHistory history;
        if (!impl_->hasRuns()) {
            return history;
        }
        auto& row = impl_->serviceRow;
        if (!row) {
            row = impl_->db.prepare(std::string(kServiceRows) + " WHERE s.key = ?");
        }
        row->reset();
        row->bind(1, textHash(templateText));
        if (!row->step()) {
            row->reset();
            return history;  // never sent
        }
        // Another template of the same hash (a chance of one in 2^64 a pair) is read from the rows.
        const bool stale =
            row->integer("stale") != 0 || row->optionalText("template") != templateText;
        if (!stale) {
            history = historyFrom(*row);
        }
        row->reset();
        return stale ? impl_->historyFromRows(templateText) : history;
    });
}

void Journal::forEachService(std::optional<std::int64_t> deadAfter,
                             const std::function<bool(const std::string& templateText,
                                                      const ServiceHistory& history)>& visit) {
    return reading(file_, [&]() -> void {
        if (!impl_->hasRuns()) {
            return;
        }
        // Those that may be dead are found without a look at the others' targets and runs.
        auto s = impl_->db.prepare(
            std::string(kServiceRows) +
            (deadAfter ? " WHERE s.stale OR (s.last_run_dead AND s.dead_before + 1 >= ?)" : ""));
        if (deadAfter) {
            s.bind(1, *deadAfter);
        }
        while (s.step()) {
            if (s.isNull("template")) {
                continue;  // its newest target is gone: not in this program's journals
            }
            const std::string text = s.text("template");
            if (!visit(text,
                       s.integer("stale") != 0 ? impl_->historyFromRows(text) : historyFrom(s))) {
                return;
            }
        }
    });
}

ServiceHistory Journal::Impl::historyFromRows(std::string_view templateText) {
    const std::int64_t key = textHash(templateText);
    const std::int64_t version = db.queryInteger("PRAGMA data_version").value_or(0);
    if (!rowHistories || version != rowHistoryVersion || !rowHistoryKeys.contains(key)) {
        std::set<std::int64_t> wanted{key};
        auto stale = db.prepare("SELECT key FROM services WHERE stale");
        while (stale.step()) {
            wanted.insert(stale.integer("key"));
        }
        if (rowHistories && version == rowHistoryVersion) {
            wanted.insert(rowHistoryKeys.begin(), rowHistoryKeys.end());
        }
        std::map<std::string, HistoryFromRows, std::less<>> building;
        auto s = db.prepare(
            "SELECT t.template AS template, t.run AS run, r.ok AS ok, r.class AS class, "
            "r.status AS status, r.reason_code AS reason_code, r.known_at AS known_at, "
            "u.started AS started FROM targets t JOIN results r ON r.run = t.run AND r.seq = t.seq "
            "JOIN runs u ON u.id = t.run WHERE t.template IS NOT NULL "
            "AND r.class IS NOT 'skipped' ORDER BY t.run DESC, t.seq DESC");
        while (s.step()) {
            std::string text = s.text("template");
            if (!wanted.contains(textHash(text))) {
                continue;
            }
            building[std::move(text)].add(s.integer("run"), s.text("started"), classOfRow(s),
                                          s.integer("ok") != 0, s.integer("known_at"));
        }
        rowHistories.emplace();
        for (auto& [text, history] : building) {
            rowHistories->emplace(text, history.end());
        }
        rowHistoryKeys = std::move(wanted);
        rowHistoryVersion = version;
    }
    const auto found = rowHistories->find(templateText);
    return found == rowHistories->end() ? ServiceHistory{} : found->second;
}

std::map<std::string, std::int64_t> Journal::successesSince(std::string_view domain,
                                                            std::int64_t since, std::int64_t now) {
    return reading(file_, [&]() -> std::map<std::string, std::int64_t> {
        std::map<std::string, std::int64_t> successes;
        if (!impl_->hasRuns()) {
            return successes;
        }
        // Only the runs of the domain that were still going at `since` are read, by their keys:
        // CROSS JOIN keeps SQLite from reading every result first.
        auto s = impl_->db.prepare(
            "SELECT t.template AS template, "
            "CASE WHEN max(r.known_at) > ?4 + ?5 THEN ?4 ELSE max(r.known_at) END AS known_at "
            "FROM runs u CROSS JOIN results r ON r.run = u.id "
            "CROSS JOIN targets t ON t.run = r.run AND t.seq = r.seq "
            "WHERE u.domain = ?1 AND (u.ended IS NULL OR u.ended >= ?2) AND r.known_at >= ?3 "
            "AND r.ok AND t.template IS NOT NULL GROUP BY t.template");
        s.bind(1, domain)
            .bind(2, isoUtc(since))
            .bind(3, since)
            .bind(4, now)
            .bind(5, std::chrono::milliseconds(kClockSlack).count());
        while (s.step()) {
            successes.emplace(s.text("template"), s.integer("known_at"));
        }
        return successes;
    });
}

announce::UrlSet Journal::indexNowSubmittedSince(std::chrono::system_clock::time_point since) {
    return reading(file_, [&] {
        // In the order the set keeps them (SQLite's, byte by byte), taken into it one by one.
        announce::PageList::Builder urls;
        auto select =
            impl_->db.prepare("SELECT DISTINCT url FROM indexnow_urls WHERE at >= ?1 ORDER BY url");
        select.bind(1, millisecondsSinceEpoch(since));
        while (select.step()) {
            urls.add(select.text("url"));
        }
        return announce::UrlSet(std::move(urls).done());
    });
}

}  // namespace linkcaster::journal
