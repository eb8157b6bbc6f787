#pragma once
// The one bridge between work off the UI thread and the windows: a Job on a worker of the
// launcher's pool, handed its JobContext, whose reports and end come back to the UI thread in
// order, where the window's handlers run unless the window (`context`) is gone by then. The window
// never waits for the work, except when it goes (Job::wait), and never runs a nested event loop.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "common/Job.h"

namespace vorn::ui {

// The outcome of a job: its value, or the error it raised.
template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    bool cancelled = false;  // the job was asked to stop before it ended
    // The value, or the raised error raised again.
    R& get() {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

// Which workers run a job: the launcher's pool (requests, downloads, checks), or the pool for
// work that waits on something outside for as long as it takes (a game client's end), so such
// waits never hold back the rest.
enum class Workers { Pool, LongWaits };

// Runs `task` on a worker (one of a pool that is never full of stalled requests).
void startOnWorker(std::function<void()> task, Workers workers = Workers::Pool);
// Runs `work` on the UI thread later, unless `context` is gone by then.
void runOnUiThread(const QPointer<QObject>& context, std::function<void()> work);

template <typename R>
std::shared_ptr<Job> startJob(QObject* context, std::function<R(const JobContext&)> work,
                              std::function<void(Outcome<R>&)> onFinished,
                              std::function<void(const JobReport&)> onReport = {}, Workers workers = Workers::Pool) {
    QPointer<QObject> guard(context);
    JobContext::Sink sink;
    if (onReport)
        sink = [guard, onReport = std::move(onReport)](const JobReport& report) {
            runOnUiThread(guard, [onReport, report] { onReport(report); });
        };
    auto [job, control] = Job::create(std::move(sink));
    startOnWorker(
        [guard, control = std::move(control), work = std::move(work), onFinished = std::move(onFinished)]() mutable {
            control.markRunning();
            auto outcome = std::make_shared<Outcome<R>>();
            try {
                outcome->value = work(control.context());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            outcome->cancelled = control.context().stopRequested();
            runOnUiThread(guard, [outcome, onFinished = std::move(onFinished)]() mutable { onFinished(*outcome); });
            control.markFinished(outcome->error != nullptr);
        },
        workers);
    return job;
}

// A job without reports whose value is all that matters.
template <typename R>
std::shared_ptr<Job> runInBackground(QObject* context, std::function<R()> work, std::function<void(Outcome<R>&)> then) {
    return startJob<R>(
        context, [work = std::move(work)](const JobContext&) { return work(); }, std::move(then));
}

}  // namespace vorn::ui
