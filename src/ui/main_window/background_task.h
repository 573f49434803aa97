#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>

namespace linkcaster::ui {

// What work done off the UI thread ended with: its value, or the error it threw.
template <typename T>
struct TaskResult {
    std::optional<T> value;
    QString error;  // the error's text, when there is no value
};

// Runs `work` on a thread of the application's pool, so that the UI thread never waits on a
// file or a database, and hands what it ends with to `done` on `context`'s thread. Once `context`
// is gone nothing is handed over and `work`'s stop token is set, so that a long read may end
// early. `work` must own what it uses: it may outlive `context`, never the application.
template <typename T>
void runOffUiThread(QObject* context, std::function<T(std::stop_token)> work,
                    std::function<void(TaskResult<T>)> done) {
    auto promise = std::make_shared<QPromise<TaskResult<T>>>();
    auto stop = std::make_shared<std::stop_source>();
    auto* watcher = new QFutureWatcher<TaskResult<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    QObject::connect(watcher, &QObject::destroyed, [stop] { stop->request_stop(); });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, stop, work = std::move(work)] {
        TaskResult<T> result;
        try {
            result.value.emplace(work(stop->get_token()));
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
}

}  // namespace linkcaster::ui
