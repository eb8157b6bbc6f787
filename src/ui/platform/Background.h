#pragma once
// Work a window must wait for (network requests, reading big files) without freezing: the work
// runs on a worker of the launcher's pool and its outcome comes back to the UI thread, where
// `then` runs, unless the window (`context`) is gone by then.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>

namespace vorn::ui {

// The outcome of background work: its value, or the error it raised.
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    // The value, or the raised error raised again.
    R& get() {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

// Runs `task` on a worker of the launcher's pool (one that is never full of stalled requests).
void startOnWorker(std::function<void()> task);

template <typename R>
void runInBackground(QObject* context, std::function<R()> work, std::function<void(Outcome<R>&)> then) {
    QPointer<QObject> guard(context);
    startOnWorker([guard, work = std::move(work), then = std::move(then)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>();
        try {
            outcome->value = work();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, outcome, then = std::move(then)]() mutable {
                if (guard) then(*outcome);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vorn::ui
