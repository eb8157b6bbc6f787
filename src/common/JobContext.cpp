#include "common/JobContext.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vorn {

JobContext::JobContext(Sink sink, std::stop_token stop) : m_sink(std::move(sink)), m_stop(std::move(stop)) {}

void JobContext::report(const JobReport& report) const {
    if (m_sink) m_sink(report);
}

void JobContext::reportText(const std::string& text, std::optional<int> percent) const {
    JobReport r;
    r.text = text;
    r.percent = percent;
    report(r);
}

bool JobContext::pause(std::chrono::milliseconds pause) const {
    if (shouldEnd()) return false;
    auto until = Clock::now() + pause;
    const bool cutByDeadline = m_deadline && *m_deadline < until;
    if (cutByDeadline) until = *m_deadline;
    // Nothing but a stop wakes this wait early.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, m_stop, until, [] { return false; });
    return !stopRequested() && !cutByDeadline;
}

JobContext JobContext::withDeadline(std::chrono::seconds within) const {
    JobContext nearer = *this;
    const auto at = Clock::now() + within;
    if (!m_deadline || at < *m_deadline) {
        nearer.m_deadline = at;
        nearer.m_deadlineSeconds = static_cast<long>(within.count());
    }
    return nearer;
}

JobContext JobContext::withSink(Sink sink) const {
    JobContext other = *this;
    other.m_sink = std::move(sink);
    return other;
}

JobContext JobContext::withStop(std::stop_token stop) const {
    JobContext other = *this;
    other.m_stop = std::move(stop);
    return other;
}

}  // namespace vorn
