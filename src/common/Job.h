#pragma once
// A piece of work off the user-interface thread, in two halves: the owner's handle (Job), which
// asks the work to stop and waits for its end, and the runner's control (Job::Control), which
// hands the work its context (common/JobContext.h) and marks its start and end. Only whoever runs
// the work holds the control, so no worker can mark a job it does not run.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "common/JobContext.h"

namespace vorn {

class Job {
public:
    enum class State { Waiting, Running, Succeeded, Failed, Cancelled };
    class Control;

    // A new job whose reports go to `sink`: the owner keeps the Job, the runner the Control.
    static std::pair<std::shared_ptr<Job>, Control> create(JobContext::Sink sink = {});

    // Asks the work to stop; it ends at its next check (a request within about a second).
    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    // Waits for the work's end.
    void wait() const;
    State state() const;
    bool isFinished() const;

    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

private:
    void mark(State state);

    std::stop_source m_stop;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    State m_state = State::Waiting;
};

class Job::Control {
public:
    // What the work is handed: the job's sink, and its owner's stop.
    const JobContext& context() const { return m_context; }
    void markRunning() { m_job->mark(State::Running); }
    // Ends the job: Succeeded or Failed, or Cancelled when its owner asked it to stop.
    void markFinished(bool failed) {
        m_job->mark(failed ? State::Failed : m_job->isCancelled() ? State::Cancelled : State::Succeeded);
    }

private:
    friend class Job;
    Control(std::shared_ptr<Job> job, JobContext context) : m_job(std::move(job)), m_context(std::move(context)) {}
    std::shared_ptr<Job> m_job;
    JobContext m_context;
};

}  // namespace vorn
