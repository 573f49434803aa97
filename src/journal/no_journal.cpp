// The journal of a build made without SQLite: no file can be opened, so every run goes on
// unrecorded and says so, and the journal's commands say why they have nothing to show.
#include "journal/journal.h"

namespace linkcaster::journal {

struct Journal::Impl {};

// Throws whatever the arguments, before a caller has an object to use. The methods below are still
// defined because code built against the same header has to link; each does nothing or returns an
// empty result, without touching a file.
Journal::Journal(const std::filesystem::path& file, Access, UpgradeWait, std::stop_token)
    : file_(file) {
    throw UnavailableError("this build keeps no journal: it was made without SQLite");
}

// Not run when the constructor above throws: C++ then destroys just the members already built,
// such as file_.
Journal::~Journal() = default;

// A fixed 0, not a fresh id: two calls give the same number. The methods here that take a run id
// ignore it.
std::int64_t Journal::beginRun(const RunInfo&) {
    return 0;
}

void Journal::record(std::int64_t, std::span<const Target>, std::span<const Outcome>) {}

void Journal::expectRows(std::int64_t, std::int64_t) {}

void Journal::recordingStopped(std::int64_t, std::string_view) {}

void Journal::endRun(std::int64_t, RunState, std::string_view) {}

void Journal::recordChecks(std::int64_t, std::span<const PageCheckRecord>) {}

std::map<std::int32_t, PageCheckRecord> Journal::latestChecks(std::int64_t) {
    return {};
}

std::map<std::string, ServiceValue> Journal::serviceValues() {
    return {};
}

std::vector<RunSummary> Journal::runs(RunFields) {
    return {};
}

// No value, rather than a summary filled with defaults that could pass for a real run.
std::optional<RunSummary> Journal::run(std::int64_t) {
    return std::nullopt;
}

std::optional<std::int64_t> Journal::lastRun() {
    return std::nullopt;
}

std::vector<Target> Journal::unfinishedTargets(std::int64_t) {
    return {};
}

std::vector<Target> Journal::failedTargets(std::int64_t) {
    return {};
}

std::map<std::string, std::string> Journal::settingsOf(std::int64_t) {
    return {};
}

// False for every id, so no run is reported as resumed.
bool Journal::resumeRun(std::int64_t) {
    return false;
}

// The callback is never called, so nothing a caller sets up inside it will happen.
void Journal::forEachRow(std::int64_t, const std::function<bool(const JournalRow&)>&) {}

announce::UrlSet Journal::indexNowSubmittedSince(std::chrono::system_clock::time_point) {
    return {};
}

// The pages keep whatever they held on entry; nothing is cleared or filled in. The PageTable
// overload below does the same.
void Journal::addLedgerHistories(std::span<announce::SitePage>, std::int64_t) {}

void Journal::addLedgerHistories(announce::PageTable&, std::int64_t) {}

std::vector<announce::PageHistory> Journal::ledgerOf(std::string_view, std::int64_t) {
    return {};
}

announce::LedgerEndpoints Journal::ledgerEndpoints() {
    return {};
}

void Journal::forEachLedgerRow(const std::function<bool(const LedgerRow&)>&) {}

std::map<std::string, Hold> Journal::holds(std::int64_t) {
    return {};
}

ServiceHistory Journal::serviceHistory(std::string_view) {
    return {};
}

// As with the row walks above, no service is visited, whatever the optional argument holds.
void Journal::forEachService(
    std::optional<std::int64_t>,
    const std::function<bool(const std::string&, const ServiceHistory&)>&) {}

std::map<std::string, std::int64_t> Journal::successesSince(std::string_view, std::int64_t,
                                                            std::int64_t) {
    return {};
}

}  // namespace linkcaster::journal
