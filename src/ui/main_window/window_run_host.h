#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "submit/submission_run.h"

class QObject;
class QString;

namespace linkcaster::ui {

// The domain box's text as a run's worker reads it. The UI thread keeps it current as the user
// types, so the worker never touches the widget.
class DomainMirror {
  public:
    void set(const QString& text);
    std::string get() const;

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Where a run's reports land, called on the UI thread in the run's order.
struct RunView {
    std::function<void(std::vector<ResultRow>)> appendRows;
    std::function<void(const std::string&)> setProgress;
    std::function<void(const RunResult&)> finish;
    // The journal cannot record the run, and why; the run goes on.
    std::function<void(const std::string&)> warn = [](const std::string&) {};
};

// At most this many reports are handed to the UI thread in one go, so a burst of rows from a
// fast run never keeps it from painting and answering the user for long.
inline constexpr std::size_t kMaxReportsPerDelivery = 2'000;

// The window's side of a run, used on the worker thread. Rows and progress texts queue up and
// reach `view` through queued calls on `context`'s thread, in order and in batches. Once `stop`
// is requested nothing more is delivered, not even what was already queued.
class WindowRunHost final : public RunHost {
  public:
    WindowRunHost(const DomainMirror& domain, QObject* context, RunView view, std::stop_token stop);

    std::string domain() override;
    void appendRow(ResultRow row) override;
    void setProgress(std::string text) override;
    // From any thread: the journal cannot record the run (see RunView::warn).
    void warn(std::string message);
    // The run's last report: it comes after every row and progress text of the run.
    void finish(RunResult result);

  private:
    struct Channel;

    const DomainMirror& domain_;
    std::shared_ptr<Channel> channel_;
};

}  // namespace linkcaster::ui
