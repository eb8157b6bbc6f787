#pragma once
// Work that runs off the user-interface thread: it reports progress and status texts while it
// runs, can be asked to stop, and ends with a result or an error. The worker sees a Job; whoever
// started the work keeps the same Job to cancel it or wait for its end. How reports reach the
// user-interface thread is the runner's business (the Qt windows use one adapter for it).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vorn {

// One report of a running job; every field is optional.
struct JobReport {
    std::string text;               // a status text
    std::string textKey;            // the language-table key `text` was looked up by, if any,
    std::string textSuffix;         // and what follows the looked-up text
    std::optional<int> percent;     // progress, 0 to 100
    std::optional<int> httpStatus;  // the HTTP status that came with the report
    std::optional<int> code;        // a code the work gives its failure reports
    int64_t progressBytes = 0;      // bytes done so far (a transfer)
    int64_t totalBytes = -1;        // bytes in all, -1 when not known
    int stage = 0;                  // a job with stages: the one it reached (0: unchanged)
    bool error = false;             // the text reports a failure (the job may still go on)
};

class Job {
public:
    enum class State { Waiting, Running, Succeeded, Failed, Cancelled };

    // The worker's side.
    void report(const JobReport& report) const;
    void reportText(const std::string& text, std::optional<int> percent = std::nullopt) const;
    bool isCancelled() const;
    // A pause of the work that a cancel ends at once; true when the job was cancelled.
    bool pauseUnlessCancelled(std::chrono::milliseconds pause) const;

    // The owner's side: asks the work to stop (it ends at its next check; `onCancel` runs once,
    // on the calling thread, to reach work that has its own stop), and waits for the end.
    void cancel();
    void wait() const;
    State state() const;
    bool isFinished() const;

    // The runner's side: where reports go (set before the work starts), and the work's start
    // and end.
    void setReportSink(std::function<void(const JobReport&)> sink);
    void setCancelHandler(std::function<void()> onCancel);
    void markRunning();
    void markFinished(State end);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    mutable std::condition_variable m_cancelWake;
    std::function<void(const JobReport&)> m_sink;
    std::function<void()> m_onCancel;
    State m_state = State::Waiting;
    bool m_cancelled = false;
};

}  // namespace vorn
