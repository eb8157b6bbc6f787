#pragma once
// The update run: brings the installation up to the server's update list. It downloads the
// list, compares it with the applied-updates ledger "vorn/vorn.json", downloads and applies each
// pending update (GRF merge or ".vorn" unpack), records it, and checks again until nothing new is
// left or an update fails. It reports through two callbacks and has no window of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Job.h"
#include "common/Json.h"

namespace vorn::update {

// The codes of the run's error reports, and the marks its failure texts end with.
namespace run_code {
constexpr int kApplyFailed = 0;                         // a failure while applying (or recording) an update
constexpr int kDownloadFailed = 1;                      // an update that could not be downloaded
constexpr const char* kUnchangedArchive = "[Cod. 15]";  // a merge that left the main archive as it was
constexpr const char* kNotApplied = "[Cod. 16]";        // an update that was not applied
constexpr const char* kUnreadableId = "[id]";           // an entry whose id is not a number
constexpr const char* kLibraryMergeFailed = "500";      // the GRF tool library's merge failed
constexpr const char* kProgramMergeFailed = "501";      // the GRF tool program's merge failed
}  // namespace run_code

class DownloadQueue;
class UpdateLedger;
struct EntryFields;

// The server's update list as the run last fetched it: a JSON array of entry objects.
struct UpdateList {
    Json entries = Json::array();
    int count = 0;
};

class UpdateRun {
public:
    // Status reports carry their text and percentage (none while a download's size is not
    // announced); error reports (JobReport::error) carry their text and either the HTTP status of
    // a failed list download or a run code.
    using ReportHandler = std::function<void(const JobReport& report)>;
    using EntryHandler = std::function<void(int count, int index)>;

    enum class RunState { Idle, Checking, UpToDate, Updating, Stopped };

    static constexpr std::chrono::milliseconds kRunLockWait{10000};

    struct Settings {
        std::string serverUrl;
        std::string mainGrfName;    // the main GRF archive, relative to the program folder
        std::string languageTable;  // language table file name, for example "eng.json"
        // How long a run waits for another run of the installation to end.
        std::chrono::milliseconds runLockWait = kRunLockWait;
    };

    explicit UpdateRun(Settings settings);
    ~UpdateRun();

    ReportHandler onReport;
    EntryHandler onEntry;

    // The one number of a report, as the run's peers know it: the HTTP status, the run code or
    // the percentage, and -1 for a download of unannounced size.
    static int reportCode(const JobReport& report);
    // A report as one line: "status CODE TEXT" or "error CODE TEXT".
    static std::string reportLine(const JobReport& report);

    // Runs the whole check-and-update cycle. One run per installation at a time, across
    // processes: a run that finds another going waits up to runLockWait, then ends Stopped with
    // an error report. Raises when the ledger can neither be read nor set aside, or when an
    // element of the update list is not a JSON object.
    void start();

    // Applied updates are recorded in groups: their files are flushed to disk first, then the
    // group is appended to the ledger. A group closes at kBatchEntries updates, once its files
    // reach kBatchBytes (so a big update is a group of its own), when the run would wait for a
    // download while the group has been open for kBatchAge, and at the end of a pass.
    static constexpr size_t kBatchEntries = 256;
    static constexpr std::chrono::milliseconds kBatchAge{1000};
    static constexpr uint64_t kBatchBytes = 32 * 1024 * 1024;
    // Downloads the update list; false after a failure (no answer, another status than 200, a
    // body that is not a JSON array), which is reported through onReport as an error (text 109), never raised.
    bool fetchUpdateList();

    // Asks a run going on another thread to end: transfers are cancelled and no further update
    // starts; an update being applied is finished and recorded first. The run then ends Stopped.
    void requestStop() { m_stopRequested = true; }

    // Where the run stands (the last state it entered).
    RunState state() const { return m_state; }
    const UpdateList& updateList() const { return m_updateList; }

    // Repairs what an interrupted run left in the main archive (see GrfMerger), unless a run of
    // the installation is going. The checks that compare the archive's fingerprint call it first.
    static void recoverInterruptedWorkWhenIdle();

    // One run at a time per process: the creator takes the slot before it starts a run and
    // keeps it until the run has ended. Null when a run is going.
    class RunSlot;
    static std::unique_ptr<RunSlot> tryAcquireRunSlot();
    static bool isRunGoing();

private:
    // With a signing key: whether the list's bytes carry a valid signature (a refusal is logged and
    // reported).
    bool acceptSignedList(const std::string& body);
    bool checkOnce();      // one check; true when a pass should follow
    bool runUpdatePass();  // false when the pass stopped on a failed entry
    // Takes the entry's file from `queue` (job `job`) and applies it; fetchedAhead: the job is one
    // of the pass's downloads ahead, whose progress lines are held until it is the one applied.
    bool downloadAndApply(const EntryFields& entry, int id, DownloadQueue& queue, size_t job, bool fetchedAhead);
    void reportDownloadProgress(size_t job, int percent, const std::string& size);
    // Applies the staged file; the files it wrote go to `written`. False when the update was not
    // applied (a type or engine it does not know); raises when applying failed.
    bool applyUpdateFile(const std::filesystem::path& staged, const std::string& gfile, const std::string& atype,
                         const std::string& mainGrf, std::vector<std::filesystem::path>& written);
    void reportMergeProgress(int percent, const std::string& gfile);
    // Records the updates applied since the last group: false (reported) when that failed.
    bool commitBatch();
    std::string message(const std::string& key);
    void send(const JobReport& report);
    void reportStatus(const std::string& message, int percent);  // -1: size not announced
    void reportError(const std::string& message, int runCode);
    // The same for a text of the language table and what follows it (the report names both, so
    // a window can show it again in another language).
    void reportStatusKey(const char* key, const std::string& suffix, int percent);
    void reportErrorKey(const char* key, const std::string& suffix, int runCode);
    void reportListError(const std::string& message, long httpStatus);

    std::string m_serverUrl;
    std::string m_mainGrfName;
    std::string m_languageTable;
    std::chrono::milliseconds m_runLockWait;
    UpdateList m_updateList;
    std::unique_ptr<UpdateLedger> m_ledger;
    Json m_texts;    // the language table, read at the start of the run
    Json m_english;  // the English table, read when a text is missing from m_texts
    std::set<std::string> m_missingLogged;
    int m_engine = 0;

    // The group of applied updates not yet recorded.
    std::vector<std::pair<int, std::string>> m_batch;
    std::vector<std::filesystem::path> m_batchFiles;
    uint64_t m_batchBytes = 0;
    bool m_batchRecordsMain = false;  // an update of the group is for the main archive
    std::chrono::steady_clock::time_point m_batchOpened;
    RunState m_state = RunState::Idle;
    int m_recordedThisPass = 0;
    std::atomic<bool> m_stopRequested{false};

    // Reports never overlap: the run's thread and the download workers take turns.
    std::recursive_mutex m_reportMutex;
    std::string m_downloadingText;                            // the "110" text of the pass
    std::vector<std::string> m_jobNames;                      // file names of the pass's downloads
    std::vector<std::pair<std::string, int>> m_lastProgress;  // each download's latest progress line
    size_t m_headJob = SIZE_MAX;                              // the download being applied
};

class UpdateRun::RunSlot {
public:
    ~RunSlot();
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

private:
    friend class UpdateRun;
    RunSlot() = default;
};

}  // namespace vorn::update
