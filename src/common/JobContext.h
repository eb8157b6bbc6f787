#pragma once
// The one work model of the program: every piece of work that runs off the user-interface thread
// is handed a JobContext, from the engines (the update run, the preparation, downloads) down to
// each request. It carries where the work's reports go, the stop its owner may ask for (a
// std::stop_token), the time by which the work must end, and a pause that a stop cuts short. The
// engines take a context instead of callbacks and flags of their own; the windows run work
// through one Qt adapter that turns reports into calls on the UI thread, and vorn-tool and the
// tests hand the same engines contexts of their own.
#include <any>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vorn {

// One report of a running job. The fields every job shares, and the job's own typed event (an
// update run's entry, a preparation's bar step, a transfer's progress) for whoever knows its type.
struct JobReport {
    std::string text;            // a status text
    std::string textKey;         // the language-table key `text` was looked up by, if any,
    std::string textSuffix;      // and what follows the looked-up text
    std::optional<int> percent;  // progress, 0 to 100
    bool error = false;          // the text reports a failure (the job may still go on)
    std::any event;              // the job's own event, or empty

    // The event as its type, or null when it is of another type or there is none.
    template <typename T>
    const T* eventAs() const {
        return std::any_cast<T>(&event);
    }
};

class JobContext {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const JobReport&)>;

    // Reports nowhere, is never stopped and has no deadline: work called directly.
    JobContext() = default;
    explicit JobContext(Sink sink, std::stop_token stop = {});

    // The worker's side: reports reach the sink on the calling thread, in order.
    void report(const JobReport& report) const;
    void reportText(const std::string& text, std::optional<int> percent = std::nullopt) const;
    template <typename T>
    void reportEvent(T event) const {
        JobReport report;
        report.event = std::move(event);
        this->report(report);
    }

    // The owner asked the work to stop.
    bool stopRequested() const { return m_stop.stop_requested(); }
    // The deadline has passed.
    bool expired() const { return m_deadline && Clock::now() >= *m_deadline; }
    // Either: the work ends at this check.
    bool shouldEnd() const { return stopRequested() || expired(); }
    const std::stop_token& stopToken() const { return m_stop; }
    std::optional<Clock::time_point> deadline() const { return m_deadline; }
    // The span the nearest deadline was given with, in seconds (for messages); 0 without one.
    long deadlineSeconds() const { return m_deadlineSeconds; }

    // Waits `pause`, or less when the work is asked to stop or its deadline comes first; true
    // when the whole pause went by.
    bool pause(std::chrono::milliseconds pause) const;

    // The same work with a deadline `within` from now, unless its own comes earlier.
    JobContext withDeadline(std::chrono::seconds within) const;
    // The same stop and deadline, reporting to `sink` instead.
    JobContext withSink(Sink sink) const;
    // The same reports and deadline, following `stop` (which its maker links to this one's).
    JobContext withStop(std::stop_token stop) const;

private:
    Sink m_sink;
    std::stop_token m_stop;
    std::optional<Clock::time_point> m_deadline;
    long m_deadlineSeconds = 0;
};

}  // namespace vorn
