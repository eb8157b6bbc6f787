#include "common/Job.h"

namespace vorn {

std::pair<std::shared_ptr<Job>, Job::Control> Job::create(JobContext::Sink sink) {
    auto job = std::make_shared<Job>();
    JobContext context(std::move(sink), job->m_stop.get_token());
    return {job, Control(job, std::move(context))};
}

void Job::mark(State state) {
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }
    m_ended.notify_all();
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

}  // namespace vorn
