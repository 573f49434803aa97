#include "cli/stream_host.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cli/output.h"
#include "console/text.h"
#include "thread/stop_wait.h"

namespace linkcaster {

namespace {

// How long a stop may take before the process is ended without the run: enough for a request
// to notice it, short enough to feel immediate.
constexpr std::chrono::milliseconds kStopGrace{300};
// Progress to a standard error that is no terminal (a log, a pipe) comes at most this often, the
// last at the end: a line a row would be most of what a long run writes there.
constexpr std::chrono::milliseconds kProgressInterval{100};
// A dry run's rows are all known at once: they go out in writes of about this many bytes.
constexpr std::size_t kDryRunWriteBytes = 64 * 1024;

}  // namespace

StreamHost::StreamHost(RowStyle style, std::string domain, std::string summaryPrefix,
                       CliStreams streams, std::stop_source& runStop, std::timed_mutex* shared)
    : style_(std::move(style)),
      domain_(std::move(domain)),
      summaryPrefix_(std::move(summaryPrefix)),
      s_(streams),
      runStop_(runStop),
      mutex_(shared != nullptr ? *shared : ownMutex_),
      showsProgress_(shared == nullptr) {}

void StreamHost::appendRow(ResultRow row) {
    std::string line = rowLine(row, style_);
    std::lock_guard lock(mutex_);
    if (closed_ || writeError_) {
        return;
    }
    if (style_.dryRun) {  // which has no summary to count for
        pending_ += line;
        if (pending_.size() >= kDryRunWriteBytes) {
            writePending();
        }
        return;
    }
    tally_.count(row);
    // On a terminal the row takes the live line's place, and the live line comes back below it.
    eraseLiveLine();
    // Flushed at once, so a pipe sees each row as soon as it is known.
    pending_ = std::move(line);
    writePending();
    drawLiveLine();
}

void StreamHost::writePending() {
    if (pending_.empty() || writeError_) {
        return;
    }
    if (const int error = writeOut(s_.out, pending_); error != 0) {
        writeError_ = error;
        runStop_.request_stop();  // nobody would see the rows still to come
    }
    pending_.clear();
}

void StreamHost::writeProgressLine() {
    if (unwrittenProgress_) {
        s_.err << *unwrittenProgress_ << '\n' << std::flush;
        unwrittenProgress_.reset();
    }
}

void StreamHost::setProgress(std::string text) {
    std::lock_guard lock(mutex_);
    if (closed_ || writeError_ || style_.dryRun || !showsProgress_) {
        return;
    }
    if (s_.errIsTerminal) {
        progress_ = std::move(text);
        liveLine_ = true;
        drawLiveLine();
        return;
    }
    unwrittenProgress_ = std::move(text);
    const auto now = std::chrono::steady_clock::now();
    if (!lastProgressLine_ || now - *lastProgressLine_ >= kProgressInterval) {
        lastProgressLine_ = now;
        writeProgressLine();
    }
}

void StreamHost::flushRows() {
    std::lock_guard lock(mutex_);
    if (!closed_) {
        writePending();
    }
}

int StreamHost::writeError() const {
    std::lock_guard lock(mutex_);
    return writeError_.value_or(0);
}

void StreamHost::finish(std::string_view message, bool summary) {
    std::lock_guard lock(mutex_);
    if (std::exchange(closed_, true)) {
        return;
    }
    writePending();
    writeProgressLine();
    endLiveLine();
    if (!message.empty()) {
        s_.err << message << '\n' << std::flush;
    }
    if (summary) {
        s_.err << kProgramPrefix
               << console::printable(summaryPrefix_ + tally_.summary() + summaryNote_) << '\n'
               << std::flush;
    }
}

void StreamHost::noteInSummary(std::string note) {
    std::lock_guard lock(mutex_);
    summaryNote_ = std::move(note);
}

void StreamHost::warn(std::string_view message) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    eraseLiveLine();
    s_.err << kProgramPrefix << "warning: " << console::printable(message) << '\n' << std::flush;
    drawLiveLine();
}

void StreamHost::abandon(void (*endProcess)(int)) {
    std::unique_lock lock(mutex_, std::defer_lock);
    // A write stuck on a full pipe cannot be waited for; ending the process leaves at most that
    // write undone.
    if (lock.try_lock_for(kStopGrace)) {
        if (closed_) {
            return;
        }
        closed_ = true;
        endLiveLine();
        s_.err << kProgramPrefix << "stopped\n" << std::flush;
    }
    endProcess(kExitStopped);  // holding the lock, so the run writes nothing more
}

void StreamHost::Tally::count(const ResultRow& row) {
    for (const Reason& note : row.reason.notes) {
        if (note.code == ReasonCode::IndexNowPages && note.args.size() >= 4) {
            if (!pages_) {
                pages_.emplace();
            }
            auto& pages = *pages_;
            for (std::size_t i = 0; i < pages.size(); ++i) {
                pages[i] += std::strtoull(note.args[i].c_str(), nullptr, 10);
            }
        }
    }
    if (row.success) {
        ++succeeded_;
        return;
    }
    ++failed_;
    // Rows count together by their reason's code, whatever address or time each names; a
    // status counts by its number, and text without a code by its words before a colon.
    const std::string words = englishText(Reason(row.reason.code, row.reason.args));
    const std::string label = words.substr(0, words.find(": "));
    const std::string key =
        row.reason.code == ReasonCode::Status || row.reason.code == ReasonCode::Other
            ? label
            : std::to_string(static_cast<int>(row.reason.code)).insert(0, 1, '#');
    auto kind = reasons_.try_emplace(key, Kind{label, 0}).first;
    ++kind->second.count;
}

std::string StreamHost::Tally::summary() const {
    std::string text =
        std::to_string(succeeded_) + " succeeded, " + std::to_string(failed_) + " failed";
    std::vector<Kind> kinds;
    for (const auto& [key, kind] : reasons_) {
        kinds.push_back(kind);
    }
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const Kind& a, const Kind& b) { return a.count > b.count; });
    for (std::size_t i = 0; i < kinds.size() && i < kCommonest; ++i) {
        text += (i == 0 ? "; commonest reasons: " : ", ") + kinds[i].label + " (" +
                std::to_string(kinds[i].count) + ")";
    }
    if (pages_) {
        const auto& p = *pages_;
        text += "; IndexNow pages: " + std::to_string(p[0]) + " new, " + std::to_string(p[1]) +
                " changed, " + std::to_string(p[2]) + " unchanged, " + std::to_string(p[3]) +
                " left out";
    }
    return text;
}

void StreamHost::eraseLiveLine() {
    if (liveLine_) {
        s_.err << "\r\033[K" << std::flush;
    }
}

void StreamHost::drawLiveLine() {
    if (liveLine_) {
        s_.err << "\r\033[K" << progress_ << std::flush;
    }
}

void StreamHost::endLiveLine() {
    if (liveLine_) {
        s_.err << '\n' << std::flush;
        liveLine_ = false;
    }
}

StopWatch::StopWatch(std::stop_token stop, std::stop_source& runStop, StreamHost& host,
                     void (*endProcess)(int)) {
    if (!stop.stop_possible()) {
        return;  // nothing to watch for
    }
    watcher_ = std::thread([this, stop, &runStop, &host, endProcess] {
        std::unique_lock lock(mutex_);
        if (waitUnlessStopped(changed_, lock, stop, [this] { return runEnded_; })) {
            return;
        }
        runStop.request_stop();
        if (endProcess != nullptr &&
            !changed_.wait_for(lock, kStopGrace, [this] { return runEnded_; })) {
            lock.unlock();
            host.abandon(endProcess);
        }
    });
}

StopWatch::~StopWatch() {
    if (!watcher_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        runEnded_ = true;
    }
    changed_.notify_all();
    watcher_.join();
}

}  // namespace linkcaster
