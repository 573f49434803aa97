#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "cli/cli.h"
#include "cli/row_format.h"
#include "submit/submission_run.h"

namespace linkcaster {

// The run's rows on standard output and its progress on standard error. Every write holds one
// lock, so that a process ended from another thread leaves no row or line half written.
class StreamHost : public RunHost {
  public:
    // `summaryPrefix` goes before the summary line: the domain, when a call runs several.
    // `shared` (none: a lock of its own) is the lock of every host that writes to the same
    // streams at once; such hosts show no progress, which would be theirs and another's mixed.
    StreamHost(RowStyle style, std::string domain, std::string summaryPrefix, CliStreams streams,
               std::stop_source& runStop, std::timed_mutex* shared = nullptr);

    std::string domain() override { return domain_; }
    void appendRow(ResultRow row) override;
    void setProgress(std::string text) override;

    // Writes the rows held back (a dry run's go out in large writes); see writeError.
    void flushRows();

    // The errno of a failed write to standard output; 0 while none failed.
    int writeError() const;

    // Ends the output with `message` (none when empty) on a line of its own, and the summary
    // after it when asked. Only the first call, of this and of abandon, writes anything.
    void finish(std::string_view message, bool summary = false);

    // Words added to the end of the summary line.
    void noteInSummary(std::string note);

    // A line on standard error that does not end the output, from any thread.
    void warn(std::string_view message);

    // Ends the process as stopped without waiting for the run, unless finish came first.
    void abandon(void (*endProcess)(int));

  private:
    // The rows counted for the summary line.
    class Tally {
      public:
        void count(const ResultRow& row);
        std::string summary() const;

      private:
        static constexpr std::size_t kCommonest = 3;
        struct Kind {
            std::string label;
            int count = 0;
        };
        int succeeded_ = 0;
        int failed_ = 0;
        std::map<std::string, Kind> reasons_;
        // The site's pages new, changed, unchanged and left out, summed over indexnow: rows.
        std::optional<std::array<std::uint64_t, 4>> pages_;
    };

    // Writes the rows not yet written; a failure stops the run.
    void writePending();
    // Writes the progress text not yet written, on a line of its own (standard error no terminal).
    void writeProgressLine();
    void eraseLiveLine();
    void drawLiveLine();
    void endLiveLine();

    RowStyle style_;
    std::string domain_;
    std::string summaryPrefix_;
    std::string summaryNote_;
    CliStreams s_;
    std::stop_source& runStop_;
    mutable std::timed_mutex ownMutex_;
    std::timed_mutex& mutex_;
    bool liveLine_ = false;
    std::string progress_;  // what the live line shows
    std::string pending_;   // rows not yet written
    std::optional<std::string> unwrittenProgress_;
    std::optional<std::chrono::steady_clock::time_point> lastProgressLine_;
    std::optional<int> writeError_;
    bool closed_ = false;
    bool showsProgress_ = true;
    Tally tally_;
};

// Passes a stop from outside on to the run, and when given `endProcess` ends the process if the
// run does not take the stop up in time: the load of the link database reads the whole file and
// cannot be cut short.
class StopWatch {
  public:
    StopWatch(std::stop_token stop, std::stop_source& runStop, StreamHost& host,
              void (*endProcess)(int));
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool runEnded_ = false;
    std::thread watcher_;  // started once the rest is ready
};

}  // namespace linkcaster
