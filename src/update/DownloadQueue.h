#pragma once
// Downloads the update files of a pass into the staging folder ahead of their application. Jobs
// are taken strictly in order; while job k is applied, jobs up to k + kAhead are already
// downloading or waiting, each on a worker that keeps its connection to the server open.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/JobContext.h"
#include "net/Downloader.h"

namespace vorn::update {

class DownloadQueue {
public:
    // How many files may be downloading or waiting beyond the one being applied.
    static constexpr size_t kAhead = 4;

    struct Job {
        std::string url;
        std::filesystem::path staged;  // where the complete file lands
    };
    struct Outcome {
        bool ok = false;
        bool raised = false;  // the file could not even be created (not a failed transfer)
        std::string error;    // the download's error text when !ok
    };
    // The event each job's progress is reported as, from its worker thread.
    struct Progress {
        size_t job = 0;
        net::TransferProgress transfer;
    };
    enum class JobState { Waiting, Downloading, Done };

    // The downloads belong to the work of `context`: its stop (or deadline) ends every transfer,
    // going or not yet started, and each job's progress reaches it as a Progress event.
    // A file that fails on the way is tried again as `retry` says, continuing its part.
    DownloadQueue(std::vector<Job> jobs, net::RetryPolicy retry, JobContext context);
    // Cancels the downloads still going, waits for the workers and deletes every staged file of
    // a job that was not taken.
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Waits until job `index` has arrived or failed. Jobs are taken in rising order; taking job k
    // lets jobs up to k + kAhead start. A raised error of the staging (a folder that cannot be
    // made) comes back as a failed outcome.
    Outcome take(size_t index);
    // True once job `index` has arrived or failed (take() then returns at once).
    bool isDone(size_t index);
    const Job& job(size_t index) const { return m_jobs[index]; }

private:
    void work();

    std::vector<Job> m_jobs;
    net::RetryPolicy m_retry;
    JobContext m_context;
    // Stopped by the work's stop or by the queue's end: every transfer of the queue follows it.
    std::stop_source m_ending;
    std::stop_callback<std::function<void()>> m_followWork;
    std::mutex m_mutex;
    std::condition_variable m_workerWake;  // a worker may start its next job
    std::condition_variable m_arrived;     // a job has arrived or failed
    std::vector<JobState> m_state;
    std::vector<Outcome> m_outcomes;
    size_t m_next = 0;   // the next job a worker starts
    size_t m_taken = 0;  // the highest job taken so far
    bool m_anyTaken = false;
    bool m_stopping = false;
    size_t m_awaited = SIZE_MAX;  // the job take() waits for, if it waits
    size_t m_idleWorkers = 0;     // workers waiting for a job to come within reach
    std::vector<std::thread> m_workers;
};

}  // namespace vorn::update
