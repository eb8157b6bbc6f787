#include "update/DownloadQueue.h"

#include <algorithm>

#include "net/HttpClient.h"
#include "platform/Paths.h"

namespace vorn::update {

namespace fs = std::filesystem;

DownloadQueue::DownloadQueue(std::vector<Job> jobs, net::RetryPolicy retry, JobContext context)
    : m_jobs(std::move(jobs)),
      m_retry(retry),
      m_context(std::move(context)),
      m_followWork(m_context.stopToken(), [this] { m_ending.request_stop(); }),
      m_state(m_jobs.size(), JobState::Waiting),
      m_outcomes(m_jobs.size()) {
    const size_t workers = std::min(kAhead, m_jobs.size());
    for (size_t i = 0; i < workers; ++i) m_workers.emplace_back([this] { work(); });
}

DownloadQueue::~DownloadQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ending.request_stop();  // transfers going end at their next check
    m_workerWake.notify_all();
    for (auto& w : m_workers) w.join();
    // Files fetched ahead for jobs that will not be applied go; a taken job's file belongs to
    // whoever took it.
    const size_t firstUntaken = m_anyTaken ? m_taken + 1 : 0;
    for (size_t i = firstUntaken; i < m_jobs.size(); ++i) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(m_jobs[i].staged, ec))) fs::remove(m_jobs[i].staged, ec);
    }
}

void DownloadQueue::work() {
    net::ConnectionScope connections;  // the worker's files come over one connection
    fs::path madeFolder;
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            // A job starts once it lies within kAhead of the one being applied.
            const auto mayStart = [this] {
                if (m_stopping || m_next >= m_jobs.size()) return true;
                const size_t limit = (m_anyTaken ? m_taken : 0) + kAhead;
                return m_next <= limit;
            };
            if (!mayStart()) {
                ++m_idleWorkers;
                m_workerWake.wait(lock, mayStart);
                --m_idleWorkers;
            }
            if (m_stopping || m_next >= m_jobs.size()) return;
            index = m_next++;
            m_state[index] = JobState::Downloading;
        }
        const JobContext jobContext = m_context
                                          .withSink([this, index](const JobReport& report) {
                                              if (const auto* progress = report.eventAs<net::TransferProgress>())
                                                  m_context.reportEvent(Progress{index, *progress});
                                          })
                                          .withStop(m_ending.get_token());
        Outcome outcome;
        try {
            if (m_jobs[index].staged.parent_path() != madeFolder) {
                fs::create_directories(m_jobs[index].staged.parent_path());
                madeFolder = m_jobs[index].staged.parent_path();  // made: the next jobs' folder too
            }
            // A transfer that fails on the way is tried again a few times, continuing its part;
            // a part left by a failed run is continued by the next.
            const auto arrived = net::Downloader::downloadResumable(
                m_jobs[index].url, platform::pathText(m_jobs[index].staged), jobContext, m_retry);
            outcome.ok = arrived.ok();
            outcome.error = arrived.reason();
        } catch (const std::exception& e) {
            outcome.ok = false;
            outcome.raised = true;
            outcome.error = e.what();
        }
        bool awaited = false;
        {
            std::lock_guard lock(m_mutex);
            m_outcomes[index] = std::move(outcome);
            m_state[index] = JobState::Done;
            awaited = m_awaited == index;
        }
        if (awaited) m_arrived.notify_one();  // only the one taker waits, and only for its job
    }
}

bool DownloadQueue::isDone(size_t index) {
    std::lock_guard lock(m_mutex);
    return index < m_state.size() && m_state[index] == JobState::Done;
}

DownloadQueue::Outcome DownloadQueue::take(size_t index) {
    std::unique_lock lock(m_mutex);
    const size_t reach = (m_anyTaken ? m_taken : 0) + kAhead;
    m_taken = index;
    m_anyTaken = true;
    // Taking the next job brings one more within reach: one idle worker starts it.
    const size_t newReach = m_taken + kAhead;
    if (m_idleWorkers > 0 && newReach > reach) {
        if (newReach - reach == 1)
            m_workerWake.notify_one();
        else
            m_workerWake.notify_all();
    }
    if (m_state[index] != JobState::Done) {
        m_awaited = index;
        m_arrived.wait(lock, [this, index] { return m_state[index] == JobState::Done; });
        m_awaited = SIZE_MAX;
    }
    return m_outcomes[index];
}

}  // namespace vorn::update
