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
    enum class Use {
        Take,   // to take locks: `file` is made when missing
        Probe,  // only to tell held runs: a missing `file` means no run is held, and nothing is
                // made
    };
    // Opens `file` as `use` says; a file that cannot be opened makes every run read as held, so
    // that no run is ever called interrupted on a guess.
    RunLocks(std::filesystem::path file, Use use);
    ~RunLocks();
    RunLocks(const RunLocks&) = delete;
    RunLocks& operator=(const RunLocks&) = delete;

    // Takes run `id`'s lock; false when another holds it or there is no lock file.
    bool take(std::int64_t id);
    void release(std::int64_t id);
    // Whether anyone, this object included, holds run `id`'s lock.
    bool held(std::int64_t id) const;
    // Whether the file is open, so that take() fails only when another holds the lock.
    bool usable() const;

  private:
    // Opens file_ as use_ says; sets missing_ when a probe finds none.
    void open() const;

    std::filesystem::path file_;
    Use use_;
    // A probe looks for the file again at each question until it is there.
    mutable bool missing_ = false;
#ifdef _WIN32
    mutable void* handle_;
#else
    mutable int fd_ = -1;
#endif
    std::set<std::int64_t> mine_;
};

}  // namespace linkcaster::journal
