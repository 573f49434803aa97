#include "journal/upgrade_marker.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "journal/journal.h"

namespace linkcaster::journal {

namespace {

// The byte whose lock is the marker.
constexpr std::int64_t kMarkerByte = 0;
// How often a program waiting for an upgrade looks again.
constexpr std::chrono::milliseconds kUpgradeWaitSlice{20};

}  // namespace

std::filesystem::path upgradeMarkerFile(const std::filesystem::path& journal) {
    auto file = journal;
    file += "-upgrading";
    return file;
}

bool upgradeUnderWay(const std::filesystem::path& journal) {
    std::error_code error;
    const auto file = upgradeMarkerFile(journal);
    return std::filesystem::exists(file, error) &&
           RunLocks(file, RunLocks::Use::Probe).held(kMarkerByte);
}

UpgradeMarker::UpgradeMarker(const std::filesystem::path& journal, const Wait& wait)
    : file_(upgradeMarkerFile(journal)), lock_(file_, RunLocks::Use::Take) {
    if (!lock_.usable()) {
        return;
    }
    bool told = false;
    while (!lock_.take(kMarkerByte)) {
        if (wait.stop.stop_requested()) {
            throw UnavailableError(
                "stopped while waiting for another run's upgrade of the "
                "journal");
        }
        if (!std::exchange(told, true) && wait.tell) {
            wait.tell();
        }
        std::this_thread::sleep_for(kUpgradeWaitSlice);
    }
    held_ = true;
}

UpgradeMarker::~UpgradeMarker() {
    if (held_) {
        // Before the lock goes with the file's handle: one who comes now finds no marker.
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
}

}  // namespace linkcaster::journal
