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
// Addresses drawn from a run's Targets per transaction: enough that they keep ahead of its rows,
// few enough that a row waits for them only briefly.
inline constexpr std::size_t kTargetChunk = 2'048;

// Records one run into a journal from a thread of its own, so that the run never waits for the
// disk: addresses and rows are queued, and written in one transaction per batch. When the
// journal cannot be written, `warn` is told once and the rest of the run goes unrecorded; a run
// never fails because of its journal.
class RunRecorder {
  public:
    using Warn = std::function<void(const std::string& message)>;
    // Gives the run's addresses in order, one a call, and nullopt after the last. Called on the
    // recorder's own thread.
    using Targets = std::function<std::optional<Target>()>;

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

    // Safe from any thread; a row's check comes after the row.
    void add(Target target);
    void add(Outcome outcome);
    void add(PageCheckRecord check);
    // The run's addresses, before any of its rows: they are drawn and written on the
    // recorder's thread, ahead of the rows, so that the run starts at once. A row is written
    // once its address is; all of them are, even when the run ends first.
    void addTargets(Targets targets, std::int64_t count);
    // Writes what is queued and marks the run ended with `state`.
    void finish(RunState state, std::string error = {});

  private:
    using Item = std::variant<Target, Outcome, PageCheckRecord>;

    void enqueue(Item item);
    void writeLoop();
    // Asks the writer to write what is queued and end, and waits for it.
    void stopWriter();
    // Writes `batch` with the next addresses of targets_, keeping back in held_ the rows whose
    // addresses are still to come; on failure warns and gives up recording.
    void write(std::vector<Item>& batch);
    // Whether addresses are still to be drawn (under mutex_, on the writer's thread).
    bool drawLeft() const;
    // The same, broken_ aside (on the writer's thread).
    bool drawLeftUnlocked() const;
    void giveUp(const std::exception& e);

    Journal& journal_;
    Warn warn_;
    std::optional<std::int64_t> run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> pending_;
    bool stopping_ = false;  // under mutex_: the writer ends once everything is written
    bool broken_ = false;    // set on the writer's thread, read under mutex_
    Targets targets_;        // handed over under mutex_, with their number
    std::int64_t targetCount_ = 0;
    // The writer's alone (held_ cleared by giveUp, on the writer's thread too).
    Targets drawing_;
    bool drawn_ = false;  // drawing_ gave its last
    std::int32_t lastDrawn_ = 0;
    std::vector<Outcome> held_;                // rows whose addresses are still to be drawn
    std::vector<PageCheckRecord> heldChecks_;  // their checks
    // Last: started once the rest is ready. Told to stop by stopping_ rather than a stop token,
    // whose stop-aware waits can hang for good on mingw-w64 (thread/stop_wait.h).
    std::thread writer_;
};

}  // namespace linkcaster::journal
