#include "journal/run_recorder.h"

namespace linkcaster::journal {

RunRecorder::RunRecorder(Journal& journal, const RunInfo& info, Warn warn)
    : journal_(journal), warn_(std::move(warn)) {
    try {
        run_ = journal_.beginRun(info);
    } catch (const UnavailableError& e) {
        broken_ = true;
        warn_(std::string(e.what()) + "; this run is not recorded");
        return;
    }
    writer_ = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

RunRecorder::RunRecorder(Journal& journal, std::int64_t heldRun, Warn warn)
    : journal_(journal), warn_(std::move(warn)), run_(heldRun) {
    writer_ = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

RunRecorder::~RunRecorder() {
    if (writer_.joinable()) {
        writer_.request_stop();
        changed_.notify_all();
        writer_.join();
    }
}

void RunRecorder::add(Target target) {
    enqueue(std::move(target));
}

void RunRecorder::add(Outcome outcome) {
    enqueue(std::move(outcome));
}

void RunRecorder::enqueue(Item item) {
    std::unique_lock lock(mutex_);
    if (broken_) {
        return;
    }
    // Waits only while the disk is slower than the run.
    changed_.wait(lock, [this] { return broken_ || pending_.size() < kMaxPending; });
    if (broken_) {
        return;
    }
    pending_.push_back(std::move(item));
    if (pending_.size() >= kMaxPending / 2) {
        changed_.notify_all();
    }
}

void RunRecorder::finish(RunState state, std::string error) {
    if (!writer_.joinable()) {
        return;
    }
    writer_.request_stop();
    changed_.notify_all();
    writer_.join();  // the writer writes everything queued before it returns
    if (broken_) {
        return;
    }
    try {
        journal_.endRun(*run_, state, error);
    } catch (const UnavailableError& e) {
        giveUp(e);
    }
}

void RunRecorder::writeLoop(std::stop_token stop) {
    std::vector<Item> batch;
    auto lastCommit = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // A batch goes when the interval has passed since the last, when half the queue is
            // full, or at the end.
            changed_.wait_until(lock, stop, lastCommit + kCommitInterval,
                                [this] { return pending_.size() >= kMaxPending / 2; });
            if (pending_.empty() && stop.stop_requested()) {
                return;
            }
            batch.swap(pending_);
        }
        changed_.notify_all();  // room again for a run that waited
        lastCommit = std::chrono::steady_clock::now();
        if (!batch.empty()) {
            write(batch);
            batch.clear();
        }
    }
}

void RunRecorder::write(std::vector<Item>& batch) {
    {
        std::lock_guard lock(mutex_);
        if (broken_) {
            return;
        }
    }
    std::vector<Target> targets;
    std::vector<Outcome> outcomes;
    // Items keep their order: the targets of a batch before its rows, which come later anyway.
    for (Item& item : batch) {
        if (auto* t = std::get_if<Target>(&item)) {
            targets.push_back(std::move(*t));
        } else {
            outcomes.push_back(std::move(std::get<Outcome>(item)));
        }
    }
    try {
        journal_.record(*run_, targets, outcomes);
    } catch (const UnavailableError& e) {
        giveUp(e);
    }
}

void RunRecorder::giveUp(const std::exception& e) {
    {
        std::lock_guard lock(mutex_);
        broken_ = true;
        pending_.clear();
    }
    changed_.notify_all();
    warn_(std::string(e.what()) + "; the rest of this run is not recorded");
}

}  // namespace linkcaster::journal
