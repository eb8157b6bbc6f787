#pragma once
// The update run: brings the installation up to the server's update list. It downloads the
// list, compares it with the applied-updates ledger "vorn/vorn.json", downloads and applies each
// pending update (GRF merge or ".vorn" unpack), records it, and checks again until nothing new is
// left or an update fails. It reports through the context of the work it runs in and has no
// window of its own.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/JobContext.h"
#include "common/Json.h"
#include "net/Downloader.h"
#include "update/MergeGroup.h"
#include "update/RunReporter.h"

namespace vorn::platform {
class FileLock;
}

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
class LedgerBatch;
class UpdateLedger;
struct EntryFields;

// The server's update list as the run last fetched it: a JSON array of entry objects.
struct UpdateList {
    Json entries = Json::array();
    int count = 0;
};

class UpdateRun {
public:
    enum class RunState { Idle, Checking, UpToDate, Updating, Stopped };

    static constexpr std::chrono::milliseconds kRunLockWait{10000};

    struct Settings {
        std::string serverUrl;
        std::string mainGrfName;    // the main GRF archive, relative to the program folder
        std::string languageTable;  // language table file name, for example "eng.json"
        // How long a run waits for another run of the installation to end.
        std::chrono::milliseconds runLockWait = kRunLockWait;
        // How an update file that fails on the way is tried again.
        net::RetryPolicy downloadRetry{3, std::chrono::milliseconds(2000)};
    };

    explicit UpdateRun(Settings settings);
    ~UpdateRun();

    // The one number of a report, as the run's peers know it: the HTTP status, the run code or
    // the percentage, and -1 for a download of unannounced size.
    static int reportCode(const JobReport& report);
    // A report as one line: "status CODE TEXT", "error CODE TEXT" or "entry INDEX/COUNT".
    static std::string reportLine(const JobReport& report);

    // Runs the whole check-and-update cycle as the work of `context`: its reports are status and
    // error lines (JobReport::error; the event a RunReport with the HTTP status of a failed list
    // download or a run code) and the entries reached (RunEntry). A stop of the context ends the
    // run: transfers are cancelled and no further update starts; an update being applied is
    // finished and recorded first. One run per installation at a time, across processes: a run
    // that finds another going waits up to runLockWait, then ends Stopped with an error report.
    // Raises when the ledger can neither be read nor set aside, or when an element of the update
    // list is not a JSON object.
    void start(const JobContext& context = {});

    // Where the run stands (the last state it entered).
    RunState state() const { return m_state; }
    const UpdateList& updateList() const { return m_updateList; }

    // Repairs what an interrupted run left in the installation's archives (see GrfMerger), unless
    // a run of the installation is going. The checks that compare the main archive's fingerprint
    // call it first.
    static void recoverInterruptedWorkWhenIdle(const std::string& mainArchive);
    // The same for a caller that holds the run lock: a restore of the backup cut short is
    // finished, a ".vorn" swap cut short gets its old files back, and interrupted merges are
    // repaired (GrfMerger::recoverInterruptedMerge).
    static void recoverInterruptedWork(const std::string& mainArchive);

    // One run at a time per process: the creator takes the slot before it starts a run and
    // keeps it until the run has ended. Null when a run is going.
    class RunSlot;
    static std::unique_ptr<RunSlot> tryAcquireRunSlot();
    static bool isRunGoing();

    // For work beside runs that changes what a run works on (a restore, a reset, the start's
    // backup, a repack by hand): this process's run slot and the installation's run lock, held
    // together. Null when a run of this process or another is going (or the lock's file cannot
    // be made).
    class RunLock;
    static std::unique_ptr<RunLock> tryHoldRunLock();

private:
    // Downloads the update list; false after a failure (no answer, another status than 200, a
    // body that is not a JSON array, a refused signature), which is reported as an error (text
    // 109), never raised.
    bool fetchUpdateList();
    bool acceptSignedList(const std::string& body);
    bool checkOnce();      // one check; true when a pass should follow
    bool runUpdatePass();  // false when the pass stopped on a failed entry
    // One entry of the pass: the entry is either the next of `queue`'s jobs (fetched ahead), or
    // downloaded on its own. False when the pass must stop.
    bool applyEntry(const EntryFields& entry, int id, DownloadQueue& queue, size_t& nextJob,
                    const std::vector<int>& entryOfJob, int index);
    // Takes the entry's file from `queue` (job `job`) and applies it.
    bool downloadAndApply(const EntryFields& entry, int id, DownloadQueue& queue, size_t job, bool fetchedAhead);
    // The arrived file of an entry, checked and applied: true when it was applied (or is of a kind
    // the run passes over), false when it failed, nothing when the pass must stop at once (its
    // failure reported).
    std::optional<bool> applyArrived(const EntryFields& entry, int id, const std::filesystem::path& staged);
    // Applies the staged file; the files it wrote go to `written`. False when the update was not
    // applied (a type or engine it does not know); raises when applying failed.
    bool applyUpdateFile(const std::filesystem::path& staged, const EntryFields& entry,
                         std::vector<std::filesystem::path>& written);
    // Before the run's first merge into the entry's archive: repacks the archive when that is
    // worth it (GrfMerger::isRepackWorthwhile), with its progress in the status line.
    void repackBeforeFirstMerge(const EntryFields& entry, const std::filesystem::path& staged);
    // Records the updates applied since the last group, the merge group's first: false
    // (reported) when that failed.
    bool commitBatch();
    // The entry's update waits in the merge group instead of being merged at once: a GRF update
    // of the library engine, with a library that merges several in one pass.
    bool joinsMergeGroup(const EntryFields& entry);
    // Merges the merge group's updates in one pass and adds them to the ledger's group; false
    // (reported, nothing of the group applied) when the merge failed.
    bool settleMerges();

    std::string m_serverUrl;
    std::string m_mainGrfName;
    std::string m_languageTable;
    std::chrono::milliseconds m_runLockWait;
    net::RetryPolicy m_downloadRetry;
    UpdateList m_updateList;
    std::optional<std::string> m_listBody;  // the bytes of m_updateList, as served
    std::unique_ptr<UpdateLedger> m_ledger;
    std::unique_ptr<LedgerBatch> m_batch;
    std::unique_ptr<RunReporter> m_report;
    const JobContext* m_context = nullptr;  // the work the run belongs to, while it runs
    RunState m_state = RunState::Idle;
    int m_recordedThisPass = 0;
    std::set<std::string> m_repackChecked;  // archives (lower case) the run decided on
    MergeGroup m_merges;
    std::optional<bool> m_mergesInOnePass;  // the library can (asked once per run)
    bool m_mustStop = false;                // a failure that ends the run (the ledger could not be written)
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

class UpdateRun::RunLock {
public:
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    friend class UpdateRun;
    RunLock(std::unique_ptr<RunSlot> slot, std::unique_ptr<platform::FileLock> file);
    std::unique_ptr<RunSlot> m_slot;
    std::unique_ptr<platform::FileLock> m_file;
};

}  // namespace vorn::update
