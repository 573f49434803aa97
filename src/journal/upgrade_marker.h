#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

#include "journal/run_lock.h"

namespace linkcaster::journal {

// Held beside the journal (FILE-upgrading, a lock on its first byte) by the program bringing the
// journal's schema up to date, which takes one long transaction: others wait for the marker and
// say so, rather than for SQLite's lock, which gives up after kBusyTimeout. A lock dies with its
// process, so a marker left by a killed program holds nobody back.
// The marker's file beside `journal`.
std::filesystem::path upgradeMarkerFile(const std::filesystem::path& journal);

class UpgradeMarker {
  public:
    // How to wait for another program's marker.
    struct Wait {
        std::function<void()> tell;  // called once, when the wait begins
        std::stop_token stop;        // ends the wait: UnavailableError
    };

    // Takes the marker of `journal`, waiting while another program holds it. Where no marker can
    // be made (a folder this user may not write), nothing is taken: SQLite's own lock is all
    // there is.
    UpgradeMarker(const std::filesystem::path& journal, const Wait& wait);
    // Takes the marker away.
    ~UpgradeMarker();
    UpgradeMarker(const UpgradeMarker&) = delete;
    UpgradeMarker& operator=(const UpgradeMarker&) = delete;

  private:
    std::filesystem::path file_;
    RunLocks lock_;
    bool held_ = false;
};

}  // namespace linkcaster::journal
