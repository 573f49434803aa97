#include "ui/main_window/window_run_host.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <variant>

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace linkcaster::ui {

void DomainMirror::set(const QString& text) {
    std::string utf8 = text.toStdString();
    std::lock_guard lock(mutex_);
    text_ = std::move(utf8);
}

std::string DomainMirror::get() const {
    std::lock_guard lock(mutex_);
    return text_;
}

namespace {
struct Progress {
    std::string text;
};
struct Warning {
    std::string message;
};
using Report = std::variant<ResultRow, Progress, Warning, RunResult>;
}  // namespace

// Shared by the worker, which queues reports, and the queued calls, which deliver them; it lives
// as long as either still needs it.
struct WindowRunHost::Channel : std::enable_shared_from_this<Channel> {
    Channel(QObject* context, RunView view, std::stop_token stop)
        : context(context), view(std::move(view)), stop(std::move(stop)) {}

    void push(Report report) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(report));
        if (!deliveryQueued) {
            deliveryQueued = true;
            queueDelivery();
        }
    }

    // Called with `mutex` held.
    void queueDelivery() {
        QMetaObject::invokeMethod(
            context, [self = shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
    }

    // On the UI thread.
    void deliver() {
        std::vector<Report> batch;
        {
            std::lock_guard lock(mutex);
            const auto count = std::min(pending.size(), kMaxReportsPerDelivery);
            batch.assign(std::make_move_iterator(pending.begin()),
                         std::make_move_iterator(pending.begin() + static_cast<long>(count)));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(count));
            // The rest waits for a later turn, after whatever else the UI thread has to do.
            deliveryQueued = !pending.empty();
            if (deliveryQueued) {
                queueDelivery();
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        apply(std::move(batch));
    }

    // Nothing is painted in between, so the rows of a batch go in as one insertion and only the
    // batch's last progress text is set: what shows afterwards is exactly what the reports one
    // by one would have left.
    void apply(std::vector<Report> batch) {
        std::vector<ResultRow> rows;
        const std::string* progress = nullptr;
        const auto flush = [&] {
            if (!rows.empty()) {
                view.appendRows(std::exchange(rows, {}));
            }
            if (progress != nullptr) {
                view.setProgress(*std::exchange(progress, nullptr));
            }
        };
        for (Report& report : batch) {
            if (auto* row = std::get_if<ResultRow>(&report)) {
                rows.push_back(std::move(*row));
            } else if (auto* text = std::get_if<Progress>(&report)) {
                progress = &text->text;
            } else if (auto* warning = std::get_if<Warning>(&report)) {
                flush();
                view.warn(warning->message);
            } else {
                flush();
                view.finish(std::get<RunResult>(report));
            }
        }
        flush();
    }

    QObject* const context;
    const RunView view;
    const std::stop_token stop;
    std::mutex mutex;
    std::deque<Report> pending;
    bool deliveryQueued = false;
};

WindowRunHost::WindowRunHost(const DomainMirror& domain, QObject* context, RunView view,
                             std::stop_token stop)
    : domain_(domain), channel_(std::make_shared<Channel>(context, std::move(view), stop)) {}

std::string WindowRunHost::domain() {
    return domain_.get();
}

void WindowRunHost::appendRow(ResultRow row) {
    // Stamped as it is known, as the journal stamps it, not when the window gets to it.
    if (!row.knownAt) {
        row.knownAt = std::chrono::system_clock::now();
    }
    channel_->push(std::move(row));
}

void WindowRunHost::setProgress(std::string text) {
    channel_->push(Progress{std::move(text)});
}

void WindowRunHost::warn(std::string message) {
    channel_->push(Warning{std::move(message)});
}

void WindowRunHost::finish(RunResult result) {
    channel_->push(std::move(result));
}

}  // namespace linkcaster::ui
