#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "announce/protocol.h"
#include "announce/site_pages.h"
#include "journal/limits.h"
#include "journal/page_check_record.h"
#include "outcome/outcome_class.h"
#include "outcome/reason.h"

namespace linkcaster::journal {

// The schema this program writes; older journals are brought up to it, newer ones refused.
inline constexpr int kSchemaVersion = 11;
// PRAGMA application_id of every journal ("LKJN"): tells ours from another program's database.
inline constexpr std::int32_t kApplicationId = 0x4C4B4A4E;
// How long a write waits for another program's transaction on the same journal.
inline constexpr std::chrono::milliseconds kBusyTimeout{10'000};
// How long the check of a journal about to be written may take; a larger journal is checked
// as far as that goes.
inline constexpr std::chrono::milliseconds kQuickCheckBudget{500};

// The file is not a journal this program may use (not SQLite, another program's database, a
// newer or impossible schema, damaged). It is left exactly as it was.
class RefusedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The journal cannot be opened, made or written (a read-only or full disk, no permission).
// Runs go on without it.
class UnavailableError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class RunState {
    Running,      // being recorded by a live process
    Completed,    // every row handled
    Stopped,      // stopped by its user
    Failed,       // ended by an error before its rows were done (see RunSummary::error)
    Interrupted,  // recorded as running, but no process holds it any more: it died
};

// "running", "completed", ...: the spelling in the file and in every listing.
std::string_view runStateName(RunState state);
std::optional<RunState> runStateFromName(std::string_view name);

// What a run is, recorded at its start.
struct RunInfo {
    std::string domain;
    std::string mode;                     // "exact" or "modern"
    std::string settings;                 // a JSON object of the settings that shaped the run
    std::string linkDatabase;             // the link database's path, UTF-8
    std::string linkDatabaseHash;         // of the link database's bytes, its algorithm named first
    std::optional<std::int64_t> retryOf;  // the run whose failed rows this one sends again
    std::string placeholder;              // what the domain takes the place of in a template
    // The pages the run announces, a line each, kept once in the journal however many runs name
    // them and read back as the settings' member urls; kept apart from the settings, so that a
    // list of 100,000 pages is not taken out of their text again. Empty: none, or the settings
    // hold them as urls.
    std::string pageList{};
    // Or the same pages as the run's own list, shared rather than joined: written a piece at a
    // time, a list of 100,000 pages is never held as one text.
    announce::PageList pages{};
};

struct RunSummary {
    std::int64_t id = 0;
    std::string started;  // ISO 8601, UTC, to the millisecond
    std::optional<std::string> ended;
    RunInfo info;
    RunState state = RunState::Running;
    std::string error;      // why a failed run failed
    std::int64_t rows = 0;  // addresses recorded at the start
    // How many addresses the run had, when they were recorded as it went (fewer than that in
    // rows: it died before they were all recorded).
    std::optional<std::int64_t> rowsExpected;
    std::int64_t succeeded = 0;  // rows known so far, by outcome
    std::int64_t failed = 0;     // sent and failed
    std::int64_t skipped = 0;    // not sent (quarantine, cooldown, a held host, IndexNow's wait)
    // Why the journal stopped recording the run before its end (a full disk): rows it sent
    // after that have no result here. nullopt: recorded as it went.
    std::optional<std::string> recordingStopped;
};

// What a listing of runs reads of each: all of it, or what a list of runs shows (its settings
// left empty).
enum class RunFields { All, Listed };

// One address of a run, recorded when the run starts.
struct Target {
    std::int32_t sequence = 0;
    std::optional<std::int64_t> templateId;
    std::optional<std::string> templateText;  // nullopt: the template was NULL
    std::string address;
};

// A host that asked (status 429 or 503 with a Retry-After) to be sent nothing before `until`.
struct Hold {
    std::string host;        // and port: "host:port", the host in lower case
    std::int64_t until = 0;  // milliseconds since 1970
    int status = 0;
};

// What a row got, recorded once it is known.
struct Outcome {
    std::int32_t sequence = 0;
    std::string address;  // as requested; mostly the target's
    bool ok = false;
    std::optional<int> status;
    Reason reason;
    std::string reasonText;  // the reason as the run printed it
    OutcomeClass outcomeClass = OutcomeClass::Error;
    std::string finalAddress;
    std::chrono::milliseconds elapsed{0};
    std::chrono::system_clock::time_point knownAt;
    std::vector<std::string> indexNowSubmitted{};  // page URLs an IndexNow endpoint took
    std::optional<Hold> hold;  // of the row's host, by its answer; the latest one counts
    // What the ledger keeps of the pages (or feed) the row sent: its address is the endpoint.
    announce::PageAnswers pagesAnswered{};
};

// One entry of the ledger: a page (or feed) at one endpoint.
struct LedgerRow {
    std::string endpoint;
    std::string page;
    announce::PageHistory history;  // its endpoint among it
};

// A row as the journal gives it back: the target and what it got.
struct JournalRow {
    Target target;
    Outcome outcome;      // the address is the one requested
    std::string knownAt;  // ISO 8601, UTC, to the millisecond
    // The newest check of the row's page, when whoever reads the row asked for it
    // (latestChecks): forEachRow leaves it unset.
    std::optional<PageCheckRecord> check{};
};

// ---- Service health ----

// What the journal knows of one service (a template's text), over the runs that sent it.
struct ServiceHistory {
    std::int64_t runs = 0;                   // runs that sent it (a skipped row is not sent)
    std::optional<OutcomeClass> lastClass;   // of its newest row
    std::optional<std::string> lastSuccess;  // when its newest row that succeeded was known
    // The newest runs, one after the other, in which each of its rows was dead.
    std::int64_t deadRuns = 0;
    std::optional<std::string> deadSince;  // when the first of those runs started
};

// The most runs in a row a service may need to be dead in to count as dead.
inline constexpr int kMaxDeadAfter = 1000;

enum class ServiceState {
    New,      // no run has sent it
    Healthy,  // its newest row was ok or pending
    Failing,  // anything else, short of dead
    Dead,     // dead in each of its last N runs
};

// "new", "healthy", "failing" or "dead".
std::string_view serviceStateName(ServiceState state);
// The state of a service with `history`, dead after `deadAfter` dead runs in a row.
ServiceState serviceState(const ServiceHistory& history, std::int64_t deadAfter);

// What the checks of a service's pages say of it, over the runs that sent it. A run verified
// it when its row there has a check; the newest check of the row counts.
struct ServiceValue {
    std::int64_t verifiedRuns = 0;
    std::int64_t followedRuns = 0;        // verified runs whose check found a followed link
    std::optional<std::string> lastLink;  // the link state of its newest verified run
    // Its newest runs one after the other that were each verified and found no link.
    std::int64_t linklessRuns = 0;
};

// Whether a service with `value` was verified in each of its last `after` runs and never had a
// link there: not worth sending.
bool isUseless(const ServiceValue& value, std::int64_t after);
// The state's name, or "useless" for a service not dead that isUseless after `after` runs.
std::string_view serviceStateName(ServiceState state, const ServiceValue& value,
                                  std::int64_t after);

// ---- end of service health ----

// Told that another program is bringing the journal's schema up to date and that this one
// waits until it is done; `message` says so in English.
using UpgradeWait = std::function<void(const std::string& message)>;

// Whether a program is bringing the schema of the journal `file` up to date now.
bool upgradeUnderWay(const std::filesystem::path& file);

// A journal file: runs with their addresses and rows. One object is used by one thread at a
// time; several objects, in this process or others, may use one file at once.
class Journal {
  public:
    enum class Access {
        Write,  // made when missing, with its folder
        Read,   // must exist; written only to bring an older schema up to date
    };

    // Throws RefusedError for a file that is not a journal of this program's or an older
    // schema, UnavailableError when it cannot be opened or made. While another program brings
    // its schema up to date, waits for it after telling `waiting`; `stop` ends that wait
    // (UnavailableError).
    Journal(const std::filesystem::path& file, Access access, UpgradeWait waiting = {},
            std::stop_token stop = {});
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Records a new run as running, held by this object until endRun; returns its id. Holds
    // that have ended are let go, and times a clock ahead of this one left (holds past
    // kMaxHold, successes of the run's domain past kClockSlack) are brought back to now, so
    // that they end in their time. Throws UnavailableError when the journal cannot be written.
    std::int64_t beginRun(const RunInfo& info);
    // Adds addresses and rows of `run` in one transaction. Throws UnavailableError.
    void record(std::int64_t run, std::span<const Target> targets,
                std::span<const Outcome> outcomes);
    // Records that `run` has `rows` addresses, of which record() is yet to get some. Throws
    // UnavailableError.
    void expectRows(std::int64_t run, std::int64_t rows);
    // Records that the journal stopped recording `run` for `why`, while the run went on.
    // Throws UnavailableError (as likely as not, when the disk is full).
    void recordingStopped(std::int64_t run, std::string_view why);
    // Marks `run` as ended with `state` and lets go of it. Throws UnavailableError.
    void endRun(std::int64_t run, RunState state, std::string_view error = {});

    // Every run, oldest first, with its counts; a run recorded as running that no process holds
    // reads as interrupted.
    std::vector<RunSummary> runs(RunFields fields = RunFields::All);
    std::optional<RunSummary> run(std::int64_t id);
    // The newest run's id, or nullopt when there is none.
    std::optional<std::int64_t> lastRun();
    // For a resume: the addresses of `run` that have no row yet, in order.
    std::vector<Target> unfinishedTargets(std::int64_t run);
    // For a retry: the addresses of `run`'s failed rows as they were requested, in order; a
    // row left out (skipped) did not fail.
    std::vector<Target> failedTargets(std::int64_t run);
    // The settings `run` was recorded with, each JSON member's name with its value as text
    // (strings without their quotes); empty when there is no such run.
    std::map<std::string, std::string> settingsOf(std::int64_t run);
    // Takes `run` up again to record the rest of it: running, held by this object until endRun.
    // False when a live process still holds it. Throws UnavailableError.
    bool resumeRun(std::int64_t run);

    // The rows of `run` that are known, in order, until `visit` returns false.
    void forEachRow(std::int64_t run, const std::function<bool(const JournalRow&)>& visit);

    // Keeps checks of `run`'s rows, every one: a row may be checked many times. Throws
    // UnavailableError.
    void recordChecks(std::int64_t run, std::span<const PageCheckRecord> checks);
    // The newest check of each of `run`'s rows that has one, by sequence.
    std::map<std::int32_t, PageCheckRecord> latestChecks(std::int64_t run);
    // What the checks say of each service that any run verified, by its template's text.
    std::map<std::string, ServiceValue> serviceValues();

    // The history of the service `templateText`.
    ServiceHistory serviceHistory(std::string_view templateText);
    // Every service that some run sent, with its history, until `visit` returns false: one
    // reading for many services. With `deadAfter`, those dead after that many runs and maybe
    // a few more.
    void forEachService(std::optional<std::int64_t> deadAfter,
                        const std::function<bool(const std::string& templateText,
                                                 const ServiceHistory& history)>& visit);
    // Each template with a row for `domain` that succeeded at `since` or later (milliseconds
    // since 1970), with when its last such row did; a time past `now` and kClockSlack counts as
    // `now`.
    std::map<std::string, std::int64_t> successesSince(std::string_view domain, std::int64_t since,
                                                       std::int64_t now);

    // ---- The ledger: what each endpoint was sent of each page, and how it answered ----

    // Fills in the history of each of `pages` at every endpoint that has it; a time past `now`
    // and kClockSlack counts as `now`.
    void addLedgerHistories(std::span<announce::SitePage> pages, std::int64_t now);
    void addLedgerHistories(announce::PageTable& pages, std::int64_t now);
    // The history of `page` at every endpoint that has it.
    std::vector<announce::PageHistory> ledgerOf(std::string_view page, std::int64_t now);
    // The endpoints the ledger knows, with their ids, which histories name them by.
    announce::LedgerEndpoints ledgerEndpoints();
    // Every entry of the ledger, by endpoint and page, until `visit` returns false.
    void forEachLedgerRow(const std::function<bool(const LedgerRow&)>& visit);

    // The page URLs an IndexNow endpoint took at `since` or later, from any run.
    announce::UrlSet indexNowSubmittedSince(std::chrono::system_clock::time_point since);
    // The holds still in force at `now` (milliseconds since 1970), by host, none lasting past
    // kMaxHold from `now`.
    std::map<std::string, Hold> holds(std::int64_t now);

    // The journal's own files share it (journal_impl.h); nothing else can see into it.
    struct Impl;

  private:
    // Calls `found` with each history the ledger has of the `count` pages `url` gives by index.
    void readLedger(std::size_t count, const std::function<const std::string&(std::size_t)>& url,
                    std::int64_t now,
                    const std::function<void(std::size_t, announce::PageHistory)>& found);

    std::filesystem::path file_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace linkcaster::journal
