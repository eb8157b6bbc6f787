#pragma once
// Downloads the update files of a pass into the staging folder ahead of their application. Jobs
// are taken strictly in order; while job k is applied, jobs up to k + kAhead are already
// downloading or waiting, each on a worker that keeps its connection to the server open.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Download progress of a job, from its worker thread: percent (-1 without a known length)
    // and the size text.
    using ProgressHandler = std::function<void(size_t job, int percent, const std::string& sizeText)>;

    // `stop`, when given, cancels every transfer (going or not yet started) once it turns true.
    DownloadQueue(std::vector<Job> jobs, ProgressHandler onProgress, const std::atomic<bool>* stop = nullptr);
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
    ProgressHandler m_onProgress;
    const std::atomic<bool>* m_stop = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_state;  // 0 waiting, 1 downloading, 2 done
    std::vector<Outcome> m_outcomes;
    size_t m_next = 0;   // the next job a worker starts
    size_t m_taken = 0;  // the highest job taken so far
    bool m_anyTaken = false;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

}  // namespace vorn::update
