#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

namespace linkcaster::journal {

// Tells a run that is being recorded from one whose process died: the process recording a run
// holds a lock on a byte of a file beside the journal (at the run's id), which the system lets
// go of when the process ends however it ends. A lock, unlike a process id, cannot outlive its
// owner or be mistaken for a newer process's.
class RunLocks {
  public:
    // Opens (or makes) `file`; without it every run reads as held, so that no run is ever
    // called interrupted on a guess.
    explicit RunLocks(std::filesystem::path file);
    ~RunLocks();
    RunLocks(const RunLocks&) = delete;
    RunLocks& operator=(const RunLocks&) = delete;

    // Takes run `id`'s lock; false when another holds it or there is no lock file.
    bool take(std::int64_t id);
    void release(std::int64_t id);
    // Whether anyone, this object included, holds run `id`'s lock.
    bool held(std::int64_t id) const;

  private:
    std::filesystem::path file_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_ = -1;
#endif
    std::set<std::int64_t> mine_;
};

}  // namespace linkcaster::journal
