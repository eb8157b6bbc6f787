#pragma once
// The reports of an update run, in one place: its status and error lines (texts of the run's
// language table, with their key and suffix so a window can show them again in another language),
// the entry it is at, and the progress of the downloads ahead. The run's thread and the download
// workers report through it in turn; a download's progress reaches the status line only while its
// update is the one being applied, and the latest line of a file fetched ahead is shown when its
// turn comes.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/JobContext.h"
#include "common/ProgressPace.h"
#include "net/Downloader.h"

namespace vorn::update {

// The event of a run's status and error reports: the HTTP status of a failed list download, or
// the run code of an error.
struct RunReport {
    std::optional<int> httpStatus;
    std::optional<int> code;
};

// The event that says which entry of the list the run has reached.
struct RunEntry {
    int count = 0;
    int index = 0;
};

class RunReporter {
public:
    using Clock = ProgressPace::Clock;
    // Download progress reaches the status line at most this often (each line repaints the
    // window); the end of a file (100 %) and a change to or from waiting always do.
    static constexpr std::chrono::milliseconds kProgressPace = ProgressPace::kDefault;

    // `now`: the clock the pace of progress lines is kept by (tests give their own).
    RunReporter(JobContext context, std::string languageTable, std::function<Clock::time_point()> now = Clock::now)
        : m_context(std::move(context)),
          m_languageTable(std::move(languageTable)),
          m_pace(kProgressPace, std::move(now)) {
        readTexts();
    }

    // The text of `key` in the run's table (English, noted once, where it lacks one).
    std::string text(const std::string& key) const;

    void status(const std::string& text, int percent);  // percent -1: a download's size is not announced
    void statusKey(const char* key, const std::string& suffix, int percent);
    void error(const std::string& text, int runCode);
    void errorKey(const char* key, const std::string& suffix, int runCode);
    void listError(const std::string& text, long httpStatus);
    void entry(int count, int index);

    // The downloads of a pass: what the status line calls each file.
    void beginPass(std::vector<std::string> jobNames);
    // A download's progress (from its worker).
    void downloadProgress(size_t job, const net::TransferProgress& progress);
    // The update of `job` is being applied: its progress reaches the status line from now on,
    // starting with the latest line it reported while waiting (when fetchedAhead). A job of its
    // own (not fetched ahead) reports every line at once.
    void beginApplying(size_t job, bool fetchedAhead);
    void endApplying();
    // The download that is not one of the pass's (fetched on its own): its lines go straight to
    // the status line.
    void singleDownloadProgress(const std::string& name, const net::TransferProgress& progress);

private:
    // The status line of a download: which update of the pass, what has arrived of how much, the
    // pace and the time left; or that it waits for the server.
    std::string progressLine(const std::string& name, const net::TransferProgress& progress, size_t job,
                             size_t jobs) const;
    // The texts of the progress lines, from the run's table.
    void readTexts();
    void send(const JobReport& report);  // with m_mutex held
    // Whether a progress line is due now (with m_mutex held); remembers when it was.
    bool progressDue(const net::TransferProgress& progress);

    JobContext m_context;
    std::string m_languageTable;
    std::mutex m_mutex;             // reports never overlap: the run's thread and the download workers take turns
    std::string m_downloadingText;  // the "110" text of the pass
    std::string m_waitingText, m_ofText, m_leftText, m_tryingAgainText;
    std::vector<std::string> m_jobNames;                               // file names of the pass's downloads
    std::vector<std::optional<net::TransferProgress>> m_lastProgress;  // each download's latest progress
    size_t m_headJob = SIZE_MAX;                                       // the download being applied
    ProgressPace m_pace;
    bool m_lastWasWaiting = false;
};

}  // namespace vorn::update
