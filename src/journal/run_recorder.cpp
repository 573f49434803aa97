#include "journal/run_recorder.h"

#include <algorithm>
#include <iterator>

namespace linkcaster::journal {

namespace {

// Moves the items of `items` past `lastDrawn`, whose addresses are still to be written, to the
// end of `held`, keeping their order.
template <typename Item>
void holdBack(std::vector<Item>& items, std::vector<Item>& held, std::int32_t lastDrawn) {
    const auto ahead = std::stable_partition(
        items.begin(), items.end(), [lastDrawn](const Item& i) { return i.sequence <= lastDrawn; });
    held.insert(held.end(), std::make_move_iterator(ahead), std::make_move_iterator(items.end()));
    items.erase(ahead, items.end());
}

}  // namespace

RunRecorder::RunRecorder(Journal& journal, const RunInfo& info, Warn warn)
    : journal_(journal), warn_(std::move(warn)) {
    try {
        run_ = journal_.beginRun(info);
    } catch (const UnavailableError& e) {
        broken_ = true;
        warn_(std::string(e.what()) + "; this run is not recorded");
        return;
    }
    writer_ = std::thread([this] { writeLoop(); });
}

RunRecorder::RunRecorder(Journal& journal, std::int64_t heldRun, Warn warn)
    : journal_(journal), warn_(std::move(warn)), run_(heldRun) {
    writer_ = std::thread([this] { writeLoop(); });
}

RunRecorder::~RunRecorder() {
    stopWriter();
}

void RunRecorder::stopWriter() {
    if (!writer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

void RunRecorder::add(Target target) {
    enqueue(std::move(target));
}

void RunRecorder::add(Outcome outcome) {
    enqueue(std::move(outcome));
}

void RunRecorder::add(PageCheckRecord check) {
    enqueue(std::move(check));
}

void RunRecorder::addTargets(Targets targets, std::int64_t count) {
    {
        std::lock_guard lock(mutex_);
        targets_ = std::move(targets);
        targetCount_ = count;
    }
    changed_.notify_all();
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
    // Woken once as the queue reaches half, not at every row after: each wake costs the run a
    // system call.
    if (pending_.size() == kMaxPending / 2) {
        changed_.notify_all();
    }
}

void RunRecorder::finish(RunState state, std::string error) {
    if (!writer_.joinable()) {
        targets_ = {};  // nor what they would be drawn from
        return;
    }
    stopWriter();  // the writer writes everything queued before it returns
    targets_ = {};
    drawing_ = {};
    if (broken_) {
        // How the run ended is still worth a try: the journal said when its recording stopped.
        try {
            journal_.endRun(*run_, state, error);
        } catch (const std::exception&) {
            // Already warned: the run reads as interrupted, its recording stopped.
        }
        return;
    }
    try {
        journal_.endRun(*run_, state, error);
    } catch (const std::exception& e) {
        giveUp(e);
    }
}

void RunRecorder::writeLoop() {
    std::vector<Item> batch;
    auto lastCommit = std::chrono::steady_clock::now();
    bool expectNow = false;  // the number of the addresses handed over is still to be recorded
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (targets_) {
                drawing_ = std::exchange(targets_, {});
                expectNow = true;
            }
            // A batch goes when the interval has passed since the last, when half the queue is
            // full, or at the end; while addresses are still to be drawn, at once.
            if (!drawLeft()) {
                changed_.wait_until(lock, lastCommit + kCommitInterval, [this] {
                    return stopping_ || pending_.size() >= kMaxPending / 2 ||
                           static_cast<bool>(targets_);
                });
                if (targets_) {
                    drawing_ = std::exchange(targets_, {});
                    expectNow = true;
                }
            }
            if (stopping_ && pending_.empty() &&
                ((held_.empty() && heldChecks_.empty()) || broken_) && !drawLeft()) {
                return;
            }
            batch.swap(pending_);
        }
        changed_.notify_all();  // room again for a run that waited
        lastCommit = std::chrono::steady_clock::now();
        if (std::exchange(expectNow, false) && !broken_) {
            // Before any of them: a resume can tell a run that died before they were all in.
            try {
                journal_.expectRows(*run_, targetCount_);
            } catch (const std::exception& e) {
                giveUp(e);
            }
        }
        write(batch);
        batch.clear();
    }
}

bool RunRecorder::drawLeft() const {
    return drawLeftUnlocked() && !broken_;
}

bool RunRecorder::drawLeftUnlocked() const {
    return drawing_ && !drawn_;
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
    std::vector<PageCheckRecord> checks;
    // Drawn outside the lock: the run goes on meanwhile.
    while (drawLeftUnlocked() && targets.size() < kTargetChunk) {
        std::optional<Target> target;
        try {
            target = drawing_();
        } catch (const std::exception&) {
            // The run reads the same file and says what is wrong with it.
        }
        if (!target) {
            drawn_ = true;
            drawing_ = {};  // and what it drew from
            break;
        }
        lastDrawn_ = target->sequence;
        targets.push_back(std::move(*target));
    }
    // Rows kept back before come first: the run gives them in order.
    outcomes.swap(held_);
    checks.swap(heldChecks_);
    // Items keep their order: the targets of a batch before its rows, which come later anyway.
    for (Item& item : batch) {
        if (auto* t = std::get_if<Target>(&item)) {
            targets.push_back(std::move(*t));
        } else if (auto* o = std::get_if<Outcome>(&item)) {
            outcomes.push_back(std::move(*o));
        } else {
            checks.push_back(std::move(std::get<PageCheckRecord>(item)));
        }
    }
    if (drawLeftUnlocked()) {
        // A row goes with its address or after it, never before: what is written is whole.
        holdBack(outcomes, held_, lastDrawn_);
        holdBack(checks, heldChecks_, lastDrawn_);
    }
    // Whatever goes wrong here (memory too), the run goes on without its journal: this thread
    // lets nothing out.
    try {
        journal_.record(*run_, targets, outcomes);
        if (!checks.empty()) {
            journal_.recordChecks(*run_, checks);
        }
    } catch (const std::exception& e) {
        giveUp(e);
    }
}

void RunRecorder::giveUp(const std::exception& e) {
    {
        std::lock_guard lock(mutex_);
        broken_ = true;
        pending_.clear();
        held_.clear();
        heldChecks_.clear();
    }
    changed_.notify_all();
    // So that a resume can tell that rows sent from now on have no result: a write this small
    // mostly fits where the failed one did.
    std::string marked;
    try {
        journal_.recordingStopped(*run_, e.what());
    } catch (const std::exception& also) {
        marked = " (nor could the journal say so: " + std::string(also.what()) + ")";
    }
    warn_(std::string(e.what()) + "; the rest of this run is not recorded" + marked);
}

}  // namespace linkcaster::journal
