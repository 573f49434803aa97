#pragma once

// What the files of Journal share: its connection, its statements prepared once, and the few
// rules every one of them follows. Private to the journal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "journal/run_lock.h"
#include "journal/sqlite.h"
#include "journal/stop_notes.h"

namespace linkcaster::journal {

// 'FILE', as every message names the journal.
std::string quoted(const std::filesystem::path& file);

// Throws UnavailableError: "cannot WHAT the journal 'FILE': e".
[[noreturn]] void unavailable(const std::filesystem::path& file, std::string_view what,
                              const std::exception& e);

// Throws what a failed read of the journal means: RefusedError for a damaged file, else
// UnavailableError, each naming the journal.
[[noreturn]] void readFailed(const std::filesystem::path& file, const sqlite::Error& e);

// What `read` gives, its failures as readFailed throws them.
template <typename Read>
auto reading(const std::filesystem::path& file, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const sqlite::Error& e) {
        readFailed(file, e);
    }
}

std::int64_t millisecondsSinceEpoch(std::chrono::system_clock::time_point t);

struct Journal::Impl {
    Impl(const std::filesystem::path& file, Access access, UpgradeWait waiting,
         std::stop_token stop);

    // Makes the schema ready as `access` wants it, waiting for another program making it.
    void prepare();
    // Tells `waiting`, once, that another program is upgrading the schema.
    void tellWaiting();

    // The run locks beside the journal: to take one (`use` Take) the file is made, beside a
    // regular file only; to ask whether a run is held, nothing is made.
    RunLocks& runLocks(RunLocks::Use use);

    RunSummary summaryFrom(const sqlite::Statement& s);
    // Makes the stop notes beside the journal marks of their runs, and empties them.
    void takeStopNotes();
    // Reserves room for a note of `run`, begun at `started`, which this object now holds.
    void holdRun(std::int64_t run, std::string started);
    // Adds the row `seq` of `run` to its service's history: of class `className` (nullopt for
    // a row from before classes), succeeded at `successAt` when it did.
    void addToService(std::int64_t run, std::int64_t seq,
                      const std::optional<std::string>& className,
                      std::optional<std::int64_t> successAt);
    // A service's history worked out from its rows, for one whose row in `services` is stale.
    // Every stale service's is worked out in one reading of every row, kept until this object
    // writes rows or another program has written.
    ServiceHistory historyFromRows(std::string_view templateText);
    Reason reasonFrom(std::string_view code, const std::optional<std::string>& args,
                      std::string detail, const std::string& text);

    // Whether the schema is there: a journal opened to read may be empty. Once it is, it stays,
    // so that a listing asking for each of its lines does not ask SQLite each time.
    bool hasRuns();

    // The domain and placeholder of `run`, with which its addresses are worked out.
    const std::pair<std::string, std::string>& substitutionOf(std::int64_t run);

    const std::filesystem::path& file;
    Access access;
    UpgradeWait waiting;
    std::stop_token stop;      // ends a wait for another program's upgrade
    bool toldWaiting = false;  // waiting is told once however often the schema is prepared
    sqlite::Connection db;
    std::map<std::int64_t, std::pair<std::string, std::string>> substitutions;
    std::unique_ptr<RunLocks> locks;
    RunLocks::Use locksUse = RunLocks::Use::Probe;
    bool schemaSeen = false;
    // When each run this object holds began, which its stop note names.
    std::map<std::int64_t, std::string> heldStarts;
    // The notes file beside the journal, holding the room reserved for those runs' notes.
    StopNotes stopNotesFile{file};
    // The notes beside the journal of runs whose recording stopped, read once, for summaries.
    std::optional<StopNotes::Notes> stopNotes;
    // Prepared once, on first use.
    std::optional<sqlite::Statement> insertTarget;
    std::optional<sqlite::Statement> insertOutcome;
    std::optional<sqlite::Statement> addCounts;
    std::optional<sqlite::Statement> insertHold;
    std::optional<sqlite::Statement> serviceOfRow;
    // The template keys of the targets this object recorded for keysRun, by seq (0: not known
    // here), so that a row's service is found without a look in the file.
    std::int64_t keysRun = 0;
    std::vector<std::int64_t> keys;
    std::optional<sqlite::Statement> addToServiceRow;
    std::optional<sqlite::Statement> serviceRow;
    std::optional<sqlite::Statement> jsonValues;
    // What historyFromRows worked out, for the services of rowHistoryKeys, at the file's
    // rowHistoryVersion (PRAGMA data_version).
    std::optional<std::map<std::string, ServiceHistory, std::less<>>> rowHistories;
    std::set<std::int64_t> rowHistoryKeys;
    std::int64_t rowHistoryVersion = 0;
    std::optional<sqlite::Statement> insertIndexNowUrl;
    std::optional<sqlite::Statement> upsertLedger;
    std::optional<sqlite::Statement> ledgerOfPage;
    std::map<std::string, std::int64_t, std::less<>> ledgerEndpoints;  // address: id
    // The id of the ledger's `endpoint`, made when it has none.
    std::int64_t ledgerEndpoint(std::string_view endpoint);
};

}  // namespace linkcaster::journal
