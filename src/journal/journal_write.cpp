// Writing a journal: runs as they begin and end, their addresses and their rows.
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "announce/indexnow.h"
#include "journal/content_hash.h"
#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/time_text.h"
#include "text/json.h"

namespace linkcaster::journal {

namespace {

// Brings a service's row in `services` up to date with one more of its rows: ?1 its key, ?2 the
// row's run, ?3 its seq, ?4 its class, ?5 when it became known if it succeeded. Every
// expression of the update reads the values from before it. A row of a run older than the
// service's newest (a resume, two programs at once), or one without a class (from before
// classes were kept), cannot be added up in order: it marks the service stale, and its history
// is then read from its rows.
constexpr std::string_view kAddToService = R"sql(
INSERT INTO services(key, runs, last_run, last_seq, last_class, last_success, dead_before,
                     dead_since_run, last_run_dead, stale)
VALUES (?1, 1, ?2, ?3, ?4, ?5, 0, NULL, ?4 IS 'dead', ?4 IS NULL)
ON CONFLICT(key) DO UPDATE SET
    runs = runs + (excluded.last_run > last_run),
    dead_before = CASE WHEN excluded.last_run <= last_run THEN dead_before
                       WHEN last_run_dead THEN dead_before + 1 ELSE 0 END,
    dead_since_run = CASE WHEN excluded.last_run <= last_run THEN dead_since_run
                          WHEN NOT last_run_dead THEN NULL
                          WHEN dead_before > 0 THEN dead_since_run ELSE last_run END,
    last_run_dead = CASE WHEN excluded.last_run > last_run THEN excluded.last_run_dead
                         ELSE last_run_dead AND excluded.last_run_dead END,
    last_class = CASE WHEN (excluded.last_run, excluded.last_seq) > (last_run, last_seq)
                      THEN excluded.last_class ELSE last_class END,
    last_seq = CASE WHEN (excluded.last_run, excluded.last_seq) > (last_run, last_seq)
                    THEN excluded.last_seq ELSE last_seq END,
    last_run = max(last_run, excluded.last_run),
    last_success = CASE WHEN excluded.last_success IS NULL THEN last_success
                        WHEN last_success IS NULL THEN excluded.last_success
                        ELSE max(last_success, excluded.last_success) END,
    stale = stale OR excluded.stale OR excluded.last_run < last_run
)sql";

// The template of the row whose service it adds to: ?1 its run, ?2 its seq.
constexpr std::string_view kServiceOfRow =
    "SELECT template FROM targets WHERE run = ?1 AND seq = ?2 AND template IS NOT NULL";

// ?6: the run's placeholder, ?7: its domain.
constexpr std::string_view kInsertTarget =
    "INSERT INTO targets(run, seq, template_id, template, address) "
    "VALUES (?1, ?2, ?3, ?4, CASE WHEN ?5 IS replace(?4, ?6, ?7) THEN NULL ELSE ?5 "
    "END) ON CONFLICT(run, seq) DO NOTHING";

// ?13: the run's placeholder, ?14: its domain.
constexpr std::string_view kInsertOutcome =
    "INSERT INTO results(run, seq, ok, status, reason_code, reason_args, "
    "reason_detail, reason_text, address, final_address, elapsed_ms, known_at, "
    "class) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "CASE WHEN ?9 IS (SELECT COALESCE(address, replace(template, ?13, ?14)) "
    "FROM targets WHERE run = ?1 AND seq = ?2) THEN NULL ELSE ?9 END, "
    "CASE WHEN ?10 IS ?9 THEN NULL ELSE ?10 END, ?11, ?12, ?15) "
    "ON CONFLICT(run, seq) DO NOTHING";

std::string argsJson(const std::vector<std::string>& args) {
    return text::jsonStringArray(args);
}

// A row whose reason the view spells out from its status alone (schema 6): its words are these
// and its status, as run_rows writes them.
constexpr std::string_view kPlainStatusWords = "status ";

bool isPlainStatus(const Outcome& o) {
    if (o.reason.code != ReasonCode::Status || !o.status || !o.reason.detail.empty() ||
        o.reason.args.size() != 1) {
        return false;
    }
    const std::string& status = o.reason.args[0];
    const std::string_view words = o.reasonText;
    return status == std::to_string(*o.status) &&
           words.size() == kPlainStatusWords.size() + status.size() &&
           words.starts_with(kPlainStatusWords) && words.ends_with(status);
}

// A page's ledger entry after one more submission: ?1 the page, ?2 the endpoint's id, ?3 when it
// was answered, ?4 its status (NULL: none came), ?5 and ?6 the lastmod and hash sent, ?7 whether
// the endpoint took it, ?8 the run.
constexpr std::string_view kUpsertLedger = R"sql(
INSERT INTO ledger(page, endpoint, first_at, last_at, last_status, attempts, sent_lastmod,
                   sent_hash, accepted_at, accepted_status, accepted_lastmod, accepted_hash,
                   last_run)
VALUES (?1, ?2, ?3, ?3, ?4, 1, ?5, ?6, CASE WHEN ?7 THEN ?3 END, CASE WHEN ?7 THEN ?4 END,
        CASE WHEN ?7 THEN ?5 END, CASE WHEN ?7 THEN ?6 END, ?8)
ON CONFLICT(page, endpoint) DO UPDATE SET
    last_at = excluded.last_at,
    last_status = excluded.last_status,
    attempts = attempts + 1,
    sent_lastmod = excluded.sent_lastmod,
    sent_hash = excluded.sent_hash,
    accepted_at = CASE WHEN ?7 THEN excluded.last_at ELSE accepted_at END,
    accepted_status = CASE WHEN ?7 THEN excluded.last_status ELSE accepted_status END,
    accepted_lastmod = CASE WHEN ?7 THEN excluded.sent_lastmod ELSE accepted_lastmod END,
    accepted_hash = CASE WHEN ?7 THEN excluded.sent_hash ELSE accepted_hash END,
    last_run = excluded.last_run
)sql";

// How far past the last key kept a target's sequence number may be for its key to be kept.
constexpr std::size_t kKeysAhead = 65'536;

// Counts of what one record() added.
struct Added {
    std::int64_t rows = 0, succeeded = 0, failed = 0, skipped = 0;
};

}  // namespace

void Journal::Impl::addToService(std::int64_t run, std::int64_t seq,
                                 const std::optional<std::string>& className,
                                 std::optional<std::int64_t> successAt) {
    if (!serviceOfRow) {
        serviceOfRow = db.prepare(kServiceOfRow);
        addToServiceRow = db.prepare(kAddToService);
    }
    std::int64_t key = run == keysRun && seq >= 0 && static_cast<std::size_t>(seq) < keys.size()
                           ? keys[static_cast<std::size_t>(seq)]
                           : 0;
    if (key == 0) {
        serviceOfRow->reset();
        serviceOfRow->bind(1, run).bind(2, seq);
        if (!serviceOfRow->step()) {
            serviceOfRow->reset();
            return;  // a NULL template, or a row without a target: no service
        }
        key = textHash(serviceOfRow->text("template"));
        serviceOfRow->reset();
    }
    addToServiceRow->bind(1, key).bind(2, run).bind(3, seq).bind(4, className).bind(5, successAt);
    addToServiceRow->run();
}

namespace {

// A page list's text a piece at a time: `visit` is called with each piece in order.
using TextPieces = std::function<void(const std::function<void(std::string_view)>&)>;

// How much of a page list is joined, compared or written at a time.
constexpr std::size_t kPageListPiece = 64 * 1024;

// The text of `urls` as RunInfo::pageList holds it, a line each, in pieces of about
// kPageListPiece.
TextPieces joinedPieces(const announce::PageList& urls) {
    return [&urls](const std::function<void(std::string_view)>& visit) {
        std::string piece;
        bool first = true;
        urls.forEach([&](std::string_view url) {
            if (!first) {
                piece += '\n';
            }
            first = false;
            piece += url;
            if (piece.size() >= kPageListPiece) {
                visit(piece);
                piece.clear();
            }
        });
        if (!piece.empty()) {
            visit(piece);
        }
    };
}

TextPieces textPieces(std::string_view text) {
    return [text](const std::function<void(std::string_view)>& visit) {
        for (std::size_t at = 0; at < text.size(); at += kPageListPiece) {
            visit(text.substr(at, kPageListPiece));
        }
    };
}

// Whether the page list of row `id` is the text `pieces` gives, `size` bytes in all.
bool holdsText(const sqlite::Connection& db, std::int64_t id, std::size_t size,
               const TextPieces& pieces) {
    const sqlite::Blob stored = db.openBlob("page_lists", "urls", id, false);
    if (stored.size() != size) {
        return false;
    }
    std::string read;
    std::size_t at = 0;
    bool same = true;
    pieces([&](std::string_view piece) {
        if (same) {
            read.resize(piece.size());
            stored.read(at, read);
            same = read == piece;
            at += piece.size();
        }
    });
    return same;
}

// The id of the page list `pieces` gives (`size` bytes) in page_lists, found by its text, else
// added. Neither this nor SQLite holds it whole when `write` puts it in place a piece at a
// time (kept as a BLOB of its text, which readers take AS TEXT); else it is bound as `text`.
std::int64_t pageListId(sqlite::Connection& db, std::size_t size, const TextPieces& pieces,
                        const std::string* text) {
    journal::TextHash hashing;
    pieces([&](std::string_view piece) { hashing.add(piece); });
    const std::int64_t hash = hashing.value();
    auto find = db.prepare("SELECT id FROM page_lists WHERE hash = ?1");
    find.bind(1, hash);
    while (find.step()) {
        if (const std::int64_t id = find.integer("id"); holdsText(db, id, size, pieces)) {
            return id;
        }
    }
    auto insert = db.prepare("INSERT INTO page_lists(hash, urls) VALUES (?1, ?2)");
    insert.bind(1, hash);
    if (text != nullptr) {
        // `text` outlives the statement: a long list is not copied into it.
        insert.bindUncopied(2, *text).run();
        return db.lastInsertRowid();
    }
    insert.bindZeroBlob(2, static_cast<std::int64_t>(size)).run();
    const std::int64_t id = db.lastInsertRowid();
    sqlite::Blob stored = db.openBlob("page_lists", "urls", id, true);
    std::size_t at = 0;
    pieces([&](std::string_view piece) {
        stored.write(at, piece);
        at += piece.size();
    });
    return id;
}

std::int64_t pageListId(sqlite::Connection& db, const std::string& urls) {
    return pageListId(db, urls.size(), textPieces(urls), &urls);
}

// The settings a run keeps in its row, and the id of its page list in page_lists when it has
// one: given apart, or as the settings' member urls (a run retried from its recorded settings).
std::pair<std::string, std::optional<std::int64_t>> splitPageList(sqlite::Connection& db,
                                                                  const RunInfo& info) {
    if (!info.pages.empty()) {
        return {info.settings,
                pageListId(db, info.pages.joinedSize(), joinedPieces(info.pages), nullptr)};
    }
    if (!info.pageList.empty()) {
        return {info.settings, pageListId(db, info.pageList)};
    }
    auto split = db.prepare(
        "SELECT json_extract(?1, '$.urls') AS urls, json_remove(?1, '$.urls') AS rest "
        "WHERE json_valid(?1) AND json_type(?1, '$.urls') = 'text'");
    split.bind(1, info.settings);
    if (!split.step()) {
        return {info.settings, std::nullopt};
    }
    const std::int64_t id = pageListId(db, split.text("urls"));
    return {split.text("rest"), id};
}

// What a run about to begin no longer needs, and what a clock ahead of this one left, as a run
// writes: the holds that have ended, the pages IndexNow took longer ago than its wait, and
// holds and successes of `domain` beyond what this clock allows, brought back to now.
void forgetWhatEnded(sqlite::Connection& db, std::string_view domain) {
    const std::int64_t now = millisecondsSinceEpoch(std::chrono::system_clock::now());
    const std::int64_t slack = std::chrono::milliseconds(kClockSlack).count();
    db.prepare("DELETE FROM holds WHERE until <= ?1").bind(1, now).run();
    db.prepare("UPDATE holds SET until = ?1 WHERE until > ?1")
        .bind(1, now + std::chrono::milliseconds(kMaxHold).count())
        .run();
    db.prepare("DELETE FROM indexnow_urls WHERE at < ?1")
        .bind(1, now - std::chrono::milliseconds(announce::kIndexNowResubmitWait).count())
        .run();
    // Runs a clock ahead made started or ended ahead too: only theirs are read.
    db.prepare(
          "UPDATE results SET known_at = ?1 WHERE known_at > ?1 + ?2 AND run IN (SELECT id FROM "
          "runs WHERE domain = ?3 AND (started > ?4 OR ended > ?4))")
        .bind(1, now)
        .bind(2, slack)
        .bind(3, domain)
        .bind(4, isoUtc(now + slack))
        .run();
}

}  // namespace

std::int64_t Journal::beginRun(const RunInfo& info) {
    auto& db = impl_->db;
    try {
        sqlite::Transaction transaction(db);
        forgetWhatEnded(db, info.domain);
        const auto [settings, pageList] = splitPageList(db, info);
        const std::string started =
            isoUtc(millisecondsSinceEpoch(std::chrono::system_clock::now()));
        db.prepare(
              "INSERT INTO runs(started, domain, mode, settings, link_database, "
              "link_database_hash, state, retry_of, placeholder, page_list) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, started)
            .bind(2, info.domain)
            .bind(3, info.mode)
            .bind(4, settings)
            .bind(5, info.linkDatabase)
            .bind(6, info.linkDatabaseHash)
            .bind(7, runStateName(RunState::Running))
            .bind(8, info.retryOf)
            .bind(9, info.placeholder)
            .bind(10, pageList)
            .run();
        const std::int64_t id = db.lastInsertRowid();
        // Held before anyone can read the run as running, so it never shows as interrupted.
        impl_->runLocks(RunLocks::Use::Take).take(id);
        transaction.commit();
        impl_->holdRun(id, started);
        return id;
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

namespace {

void prepareWrites(Journal::Impl& impl) {
    if (impl.insertTarget) {
        return;
    }
    impl.insertTarget = impl.db.prepare(kInsertTarget);
    impl.insertOutcome = impl.db.prepare(kInsertOutcome);
    impl.insertHold = impl.db.prepare(
        "INSERT INTO holds(host, until, status, run) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(host) DO UPDATE SET until = excluded.until, "
        "status = excluded.status, run = excluded.run");
    impl.addCounts = impl.db.prepare(
        "UPDATE runs SET row_count = row_count + ?2, succeeded = succeeded + ?3, "
        "failed = failed + ?4, skipped = skipped + ?5 WHERE id = ?1");
    impl.insertIndexNowUrl = impl.db.prepare(
        "INSERT INTO indexnow_urls(run, seq, url, at) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(url) DO UPDATE SET run = excluded.run, seq = excluded.seq, "
        "at = max(at, excluded.at)");
    impl.upsertLedger = impl.db.prepare(kUpsertLedger);
}

// Writes what the ledger keeps of the pages `o` sent to its endpoint, in `run`.
void writeLedger(Journal::Impl& impl, std::int64_t run, const Outcome& o) {
    if (o.pagesAnswered.empty()) {
        return;
    }
    const std::int64_t endpoint = impl.ledgerEndpoint(o.address);
    const std::int64_t at = millisecondsSinceEpoch(o.knownAt);
    auto& upsert = *impl.upsertLedger;
    o.pagesAnswered.forEach([&](const announce::PageAnswer& page) {
        upsert.bind(1, page.page)
            .bind(2, endpoint)
            .bind(3, at)
            .bind(4, page.status)
            .bind(5, page.lastmod)
            .bind(6, page.hash.empty() ? std::nullopt : std::optional(page.hash))
            .bind(7, page.accepted ? 1 : 0)
            .bind(8, run)
            .run();
    });
}

// Notes the page URLs an IndexNow endpoint took from `o`, in `run`.
void writeIndexNowUrls(Journal::Impl& impl, std::int64_t run, const Outcome& o) {
    const auto note = [&](const std::string& url) {
        impl.insertIndexNowUrl->bind(1, run)
            .bind(2, o.sequence)
            .bind(3, url)
            .bind(4, millisecondsSinceEpoch(o.knownAt))
            .run();
    };
    for (const std::string& url : o.indexNowSubmitted) {
        note(url);
    }
    o.pagesAnswered.forEach([&](const announce::PageAnswer& page) {
        if (page.indexNow) {
            note(page.page);
        }
    });
}

// What a batch about to be written makes useless: holds that have ended, and pages IndexNow took
// longer ago than its wait, so that neither table grows with the runs.
void forgetBeforeWriting(Journal::Impl& impl, std::span<const Outcome> outcomes) {
    const std::int64_t now = millisecondsSinceEpoch(std::chrono::system_clock::now());
    const auto has = [&](auto what) { return std::any_of(outcomes.begin(), outcomes.end(), what); };
    if (has([](const Outcome& o) { return o.hold.has_value(); })) {
        impl.db.prepare("DELETE FROM holds WHERE until <= ?1").bind(1, now).run();
    }
    if (has([](const Outcome& o) {
            bool indexNow = false;
            o.pagesAnswered.forEach(
                [&](const announce::PageAnswer& page) { indexNow = indexNow || page.indexNow; });
            return !o.indexNowSubmitted.empty() || indexNow;
        })) {
        impl.db.prepare("DELETE FROM indexnow_urls WHERE at < ?1")
            .bind(1, now - std::chrono::milliseconds(announce::kIndexNowResubmitWait).count())
            .run();
    }
}

void writeTargets(Journal::Impl& impl, std::int64_t run, std::span<const Target> targets,
                  Added& added) {
    const auto& [domain, placeholder] = impl.substitutionOf(run);
    for (const Target& t : targets) {
        impl.insertTarget->bind(1, run)
            .bind(2, t.sequence)
            .bind(3, t.templateId)
            .bind(4, t.templateText)
            .bind(5, t.address)
            .bind(6, placeholder)
            .bind(7, domain)
            .run();
        if (impl.db.changes() != 1) {
            continue;
        }
        ++added.rows;
        // Kept while the sequence numbers come one after the other, as a run makes them; one far
        // ahead (a crafted journal's) is looked up in the file instead of making room for it.
        const auto at = static_cast<std::size_t>(std::max(t.sequence, 0));
        if (t.templateText && at < impl.keys.size() + kKeysAhead) {
            if (at >= impl.keys.size()) {
                impl.keys.resize(at + 1);
            }
            impl.keys[at] = textHash(*t.templateText);
        }
    }
}

// Binds what the row keeps of its reason: a plain status nothing, words that are the reason's
// one argument not twice.
void bindReason(sqlite::Statement& insert, const Outcome& o) {
    const bool plainStatus = isPlainStatus(o);
    insert.bind(5, plainStatus ? std::string_view() : reasonCodeName(o.reason.code));
    const bool argsAreWords = o.reason.code == ReasonCode::Other && o.reason.args.size() == 1 &&
                              o.reason.args[0] == o.reasonText;
    if (o.reason.code == ReasonCode::Other ? !argsAreWords
                                           : !o.reason.args.empty() && !plainStatus) {
        insert.bind(6, argsJson(o.reason.args));
    }
    if (!o.reason.detail.empty()) {
        insert.bind(7, o.reason.detail);
    }
    insert.bind(8, plainStatus ? std::string() : o.reasonText);
}

void writeOutcome(Journal::Impl& impl, std::int64_t run, const Outcome& o, Added& added) {
    const auto& [domain, placeholder] = impl.substitutionOf(run);
    auto& insert = *impl.insertOutcome;
    insert.bind(1, run).bind(2, o.sequence).bind(3, o.ok ? 1 : 0).bind(4, o.status);
    bindReason(insert, o);
    insert.bind(9, o.address)
        .bind(10, o.finalAddress)
        .bind(11, static_cast<std::int64_t>(o.elapsed.count()))
        .bind(12, millisecondsSinceEpoch(o.knownAt))
        .bind(13, placeholder)
        .bind(14, domain)
        .bind(15, outcomeClassName(o.outcomeClass))
        .run();
    if (impl.db.changes() == 1) {
        ++(o.ok                                      ? added.succeeded
           : o.outcomeClass == OutcomeClass::Skipped ? added.skipped
                                                     : added.failed);
        writeIndexNowUrls(impl, run, o);
        writeLedger(impl, run, o);
        if (o.outcomeClass != OutcomeClass::Skipped) {
            impl.addToService(
                run, o.sequence, std::string(outcomeClassName(o.outcomeClass)),
                o.ok ? std::optional(millisecondsSinceEpoch(o.knownAt)) : std::nullopt);
        }
    }
    if (o.hold) {
        impl.insertHold->bind(1, o.hold->host)
            .bind(2, o.hold->until)
            .bind(3, std::int64_t{o.hold->status})
            .bind(4, run)
            .run();
    }
}

}  // namespace

void Journal::record(std::int64_t run, std::span<const Target> targets,
                     std::span<const Outcome> outcomes) {
    if (targets.empty() && outcomes.empty()) {
        return;
    }
    try {
        prepareWrites(*impl_);
        impl_->substitutionOf(run);
        impl_->rowHistories.reset();  // services may change
        sqlite::Transaction transaction(impl_->db);
        if (impl_->keysRun != run) {
            impl_->keysRun = run;
            impl_->keys.clear();
        }
        forgetBeforeWriting(*impl_, outcomes);
        Added added;
        writeTargets(*impl_, run, targets, added);
        for (const Outcome& o : outcomes) {
            writeOutcome(*impl_, run, o, added);
        }
        impl_->addCounts->bind(1, run)
            .bind(2, added.rows)
            .bind(3, added.succeeded)
            .bind(4, added.failed)
            .bind(5, added.skipped)
            .run();
        transaction.commit();
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

void Journal::expectRows(std::int64_t run, std::int64_t rows) {
    try {
        impl_->db.prepare("UPDATE runs SET rows_expected = ? WHERE id = ?")
            .bind(1, rows)
            .bind(2, run)
            .run();
    } catch (const sqlite::Error& e) {
        unavailable(file_, "write", e);
    }
}

void Journal::recordingStopped(std::int64_t run, std::string_view why) {
    try {
        impl_->db.prepare("UPDATE runs SET recording_stopped = ?1 WHERE id = ?2")
            .bind(1, why)
            .bind(2, run)
            .run();
    } catch (const sqlite::Error& e) {
        try {
            StopNotes(file_).add(run, impl_->heldStarts[run], why);
        } catch (const std::exception& also) {
            throw UnavailableError("cannot write the journal " + quoted(file_) + ": " + e.what() +
                                   ", nor note it beside it: " + also.what());
        }
    }
}

void Journal::Impl::holdRun(std::int64_t run, std::string started) {
    heldStarts[run] = std::move(started);
    // Beside a regular file only, as the run locks are.
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) {
        StopNotes(file).reserve();
    }
}

void Journal::Impl::takeStopNotes() {
    StopNotes(file).takeAll([this](const StopNotes::Notes& notes) {
        try {
            sqlite::Transaction transaction(db);
            auto mark = db.prepare(
                "UPDATE runs SET recording_stopped = ?1 "
                "WHERE id = ?2 AND started = ?3 AND recording_stopped IS NULL");
            for (const auto& [run, note] : notes) {
                mark.bind(1, note.why).bind(2, run).bind(3, note.started).run();
            }
            transaction.commit();
            return true;
        } catch (const sqlite::Error&) {
            return false;  // kept beside it, where readers still find them
        }
    });
}

void Journal::endRun(std::int64_t run, RunState state, std::string_view error) {
    try {
        auto update =
            impl_->db.prepare("UPDATE runs SET state = ?, ended = ?, error = ? WHERE id = ?");
        update.bind(1, runStateName(state))
            .bind(2, isoUtc(millisecondsSinceEpoch(std::chrono::system_clock::now())));
        if (!error.empty()) {
            update.bind(3, error);
        }
        update.bind(4, run).run();
    } catch (const sqlite::Error& e) {
        impl_->runLocks(RunLocks::Use::Take).release(run);
        unavailable(file_, "write", e);
    }
    impl_->runLocks(RunLocks::Use::Take).release(run);
}

bool Journal::resumeRun(std::int64_t run) {
    if (!impl_->runLocks(RunLocks::Use::Take).take(run)) {
        return false;
    }
    try {
        impl_->db.prepare("UPDATE runs SET state = ?, ended = NULL, error = NULL WHERE id = ?")
            .bind(1, runStateName(RunState::Running))
            .bind(2, run)
            .run();
        auto started = impl_->db.prepare("SELECT started FROM runs WHERE id = ?");
        started.bind(1, run);
        impl_->holdRun(run, started.step() ? started.text("started") : std::string());
    } catch (const sqlite::Error& e) {
        impl_->runLocks(RunLocks::Use::Take).release(run);
        unavailable(file_, "write", e);
    }
    return true;
}

}  // namespace linkcaster::journal
