#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "journal/journal.h"

namespace linkcaster::journal {

// Rows are committed at least this often while a run goes on, so a killed process loses at most
// what became known in the last moment.
inline constexpr std::chrono::milliseconds kCommitInterval{100};
// Waiting targets and rows past which the run waits for the journal to catch up, so that a slow
// disk costs time rather than memory.
inline constexpr std::size_t kMaxPending = 2'048;

// Records one run into a journal from a thread of its own, so that the run never waits for the
// disk: addresses and rows are queued, and written in one transaction per batch. When the
// journal cannot be written, `warn` is told once and the rest of the run goes unrecorded; a run
// never fails because of its journal.
class RunRecorder {
  public:
    using Warn = std::function<void(const std::string& message)>;

    // Begins the run at once (its id is known on return, unless the journal could not take it);
    // `journal` is used by this object alone until it is destroyed.
    RunRecorder(Journal& journal, const RunInfo& info, Warn warn);
    // Records the rest of `heldRun`, which `journal` already holds (see Journal::resumeRun).
    RunRecorder(Journal& journal, std::int64_t heldRun, Warn warn);
    // Writes what is still queued; the run stays as it was (running, for a run not finished).
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The run's id; nullopt when the journal could not record it.
    std::optional<std::int64_t> runId() const { return run_; }

    // Safe from any one thread at a time.
    void add(Target target);
    void add(Outcome outcome);
    // Writes what is queued and marks the run ended with `state`.
    void finish(RunState state, std::string error = {});

  private:
    using Item = std::variant<Target, Outcome>;

    void enqueue(Item item);
    void writeLoop(std::stop_token stop);
    // Writes `batch`; on failure warns and gives up recording.
    void write(std::vector<Item>& batch);
    void giveUp(const std::exception& e);

    Journal& journal_;
    Warn warn_;
    std::optional<std::int64_t> run_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Item> pending_;
    bool broken_ = false;  // set on the writer's thread, read under mutex_
    std::jthread writer_;  // last: started once the rest is ready
};

}  // namespace linkcaster::journal
