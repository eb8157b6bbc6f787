/*
 * Carries reports, a cancel request and the final state between the thread that does the work and
 * the one that started it. One mutex guards the state, the cancel flag and both callbacks, and two
 * condition variables wake those waiting for the end or for a cancel. Cancelling sets the flag but
 * leaves the state alone: wait() returns after markFinished() has stored an end state.
 */
#include "common/Job.h"

namespace vorn {

void Job::report(const JobReport& report) const {
    std::function<void(const JobReport&)> sink;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so a sink may call back into the job
        // without deadlock.
        sink = m_sink;
    }
    if (sink) sink(report);
}

void Job::reportText(const std::string& text, std::optional<int> percent) const {
    JobReport r;
    r.text = text;
    r.percent = percent;
    report(r);
}

bool Job::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Job::pauseUnlessCancelled(std::chrono::milliseconds pause) const {
    std::unique_lock lock(m_mutex);
    // The flag is tested before sleeping and after each wake, so an earlier cancel returns at once
    // and a plain time-out gives false.
    return m_cancelWake.wait_for(lock, pause, [this] { return m_cancelled; });
}

void Job::cancel() {
    std::function<void()> onCancel;
    {
        std::lock_guard lock(m_mutex);
        // Later calls stop here, which keeps the handler to a single run.
        if (m_cancelled) return;
        m_cancelled = true;
        onCancel = m_onCancel;
    }
    m_cancelWake.notify_all();
    if (onCancel) onCancel();
}

void Job::wait() const {
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_state != State::Waiting && m_state != State::Running; });
}

Job::State Job::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool Job::isFinished() const {
    const State s = state();
    return s != State::Waiting && s != State::Running;
}

void Job::setReportSink(std::function<void(const JobReport&)> sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

void Job::setCancelHandler(std::function<void()> onCancel) {
    std::lock_guard lock(m_mutex);
    m_onCancel = std::move(onCancel);
}

void Job::markRunning() {
    std::lock_guard lock(m_mutex);
    m_state = State::Running;
}

void Job::markFinished(State end) {
    {
        std::lock_guard lock(m_mutex);
        m_state = end;
    }
    m_ended.notify_all();
}

}  // namespace vorn
