#include "update/UpdateRun.h"

#include <atomic>
#include <climits>
#include <set>

#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "platform/BaseNameFiles.h"
#include "platform/CodePage.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "store/RecordFiles.h"
#include "update/DownloadQueue.h"
#include "update/GrfMerger.h"
#include "update/RunDebris.h"
#include "update/UpdateLedger.h"
#include "update/VornArchive.h"

namespace vorn::update {

namespace fs = std::filesystem;
namespace signed_material = api::signed_material;

namespace {

std::atomic<bool> g_runGoing{false};

// Ends an application after its failure was reported and logged; handled like any other error
// by the entry's own error handling.
class SilentAbort : public vorn::Error {
public:
    SilentAbort() : vorn::Error("Operation aborted") {}
};

// Deletes a downloaded update file; a folder of that name is never removed.
void removeDownloaded(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

std::string fileNamePart(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

UpdateRun::RunSlot::~RunSlot() { g_runGoing = false; }

std::unique_ptr<UpdateRun::RunSlot> UpdateRun::tryAcquireRunSlot() {
    bool expected = false;
    if (!g_runGoing.compare_exchange_strong(expected, true)) return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

bool UpdateRun::isRunGoing() { return g_runGoing; }

void UpdateRun::recoverInterruptedWorkWhenIdle() {
    if (g_runGoing) return;
    const auto lock =
        platform::FileLock::acquire(platform::dataFolder() / store::records::kRunLock, std::chrono::milliseconds(0));
    if (lock) GrfMerger::recoverInterruptedMerge();
}

UpdateRun::UpdateRun(Settings settings)
    : m_serverUrl(std::move(settings.serverUrl)),
      m_mainGrfName(std::move(settings.mainGrfName)),
      m_languageTable(std::move(settings.languageTable)),
      m_runLockWait(settings.runLockWait) {}

UpdateRun::~UpdateRun() = default;

namespace {

Json readTable(const std::string& table) {
    try {
        return tryParseJson(platform::readTextFile(store::settingsFilePath(platform::languageFolder(), table)))
            .value_or(Json());
    } catch (const std::exception&) {
        return Json();
    }
}

}  // namespace

std::string UpdateRun::message(const std::string& key) {
    // The table is read once per run. A text it lacks comes from the English table, and the gap
    // is logged once: a damaged translation never stops the run.
    if (m_texts.is_object()) {
        auto it = m_texts.find(key);
        if (it != m_texts.end()) return jsonValueText(*it);
    }
    if (m_missingLogged.insert(key).second) {
        try {
            store::EventLog::append("The language table \"" + m_languageTable + "\" has no text " + key,
                                    "English used");
        } catch (const std::exception&) {
        }
    }
    if (!m_english.is_object()) m_english = readTable("eng.json");
    if (m_english.is_object()) {
        auto it = m_english.find(key);
        if (it != m_english.end()) return jsonValueText(*it);
    }
    return key;
}

int UpdateRun::reportCode(const JobReport& report) {
    if (report.httpStatus) return *report.httpStatus;
    if (report.code) return *report.code;
    return report.percent.value_or(-1);
}

std::string UpdateRun::reportLine(const JobReport& report) {
    return (report.error ? "error " : "status ") + std::to_string(reportCode(report)) + " " + report.text;
}

namespace {

JobReport statusReport(const std::string& text, int percent) {
    JobReport report;
    report.text = text;
    if (percent >= 0) report.percent = percent;
    return report;
}

JobReport errorReport(const std::string& text) {
    JobReport report;
    report.text = text;
    report.error = true;
    return report;
}

JobReport keyed(JobReport report, const char* key, const std::string& suffix) {
    report.textKey = key;
    report.textSuffix = suffix;
    return report;
}

}  // namespace

void UpdateRun::send(const JobReport& report) {
    std::lock_guard lock(m_reportMutex);
    if (onReport) onReport(report);
}

void UpdateRun::reportStatus(const std::string& message, int percent) { send(statusReport(message, percent)); }

void UpdateRun::reportStatusKey(const char* key, const std::string& suffix, int percent) {
    send(keyed(statusReport(message(key) + suffix, percent), key, suffix));
}

void UpdateRun::reportError(const std::string& message, int runCode) {
    JobReport report = errorReport(message);
    report.code = runCode;
    send(report);
}

void UpdateRun::reportErrorKey(const char* key, const std::string& suffix, int runCode) {
    JobReport report = keyed(errorReport(message(key) + suffix), key, suffix);
    report.code = runCode;
    send(report);
}

void UpdateRun::reportListError(const std::string& message, long httpStatus) {
    JobReport report = errorReport(message);
    report.httpStatus = static_cast<int>(httpStatus);
    send(report);
}

bool UpdateRun::fetchUpdateList() {
    long status = 0;
    try {
        net::Request req;
        req.url = m_serverUrl + "/updatelist";
        req.headers = {{"Accept", "*/*"}, {"Accept-Encoding", "gzip, deflate"}};
        std::string body;
        status = net::fetch(req, body).status;
        if (status != 200) {
            reportListError(message(store::msg::kUpdateListFailed), status);
            return false;
        }
        if (signed_material::required() && !acceptSignedList(body)) return false;
        Json list = parseJson(body);
        if (!list.is_array()) throw InvalidTypeError("The update list is not a JSON array");
        if (signed_material::required()) {
            // A replay of an older signed list would undo nothing but could hold the
            // installation back: it is refused before anything of it is applied.
            const int64_t highest = signed_material::highestListId(list);
            if (std::string why = signed_material::olderListRefusal(signed_material::kUpdateList, highest);
                !why.empty()) {
                signed_material::logRefusal("the update list", why);
                reportErrorKey(store::msg::kUpdateListOlder, {}, run_code::kDownloadFailed);
                return false;
            }
            signed_material::recordAcceptedList(signed_material::kUpdateList, highest);
        }
        m_updateList.count = static_cast<int>(list.size());
        m_updateList.entries = std::move(list);
        return true;
    } catch (...) {
        reportListError(message(store::msg::kUpdateListFailed), status);
        return false;
    }
}

bool UpdateRun::acceptSignedList(const std::string& body) {
    const std::string why = signed_material::servedSignatureRefusal(body, m_serverUrl + "/updatelist.sig");
    if (why.empty()) return true;
    signed_material::logRefusal("the update list", why);
    reportErrorKey(store::msg::kUpdateListNotSigned, {}, run_code::kDownloadFailed);
    return false;
}

namespace {

// The id of the last entry whose id can be read; -1 when there is none.
int newestListedId(const Json& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->is_object()) continue;
        auto id = it->find("id");
        int value = 0;
        if (id != it->end() && isUsableListId(*id, value)) return value;
    }
    return -1;
}

}  // namespace

void UpdateRun::start() {
    net::ConnectionScope connections;  // the lists and any file fetched on this thread share one
    m_texts = readTable(m_languageTable);
    // One run per installation: two would empty each other's staging folder.
    std::error_code ec;
    fs::create_directories(platform::dataFolder(), ec);
    const auto lock = platform::FileLock::acquire(platform::dataFolder() / store::records::kRunLock, m_runLockWait);
    if (!lock) {
        reportErrorKey(store::msg::kAnotherRunGoing, {}, run_code::kApplyFailed);
        m_state = RunState::Stopped;
        return;
    }
    removeRunDebris();
    // The unpacking folder keeps its folders from one archive to the next (creating and
    // removing them for each small update costs more than the update); it goes with the run.
    struct UnpackFolderGoes {
        ~UnpackFolderGoes() {
            std::error_code e;
            fs::remove_all(platform::stagingFolder() / "unpack", e);
        }
    } unpackFolderGoes;
    GrfMerger::recoverInterruptedMerge();
    for (;;) {
        if (m_stopRequested) {
            m_state = RunState::Stopped;
            return;
        }
        if (!checkOnce()) return;
        m_recordedThisPass = 0;
        if (!runUpdatePass()) {
            m_state = RunState::Stopped;
            return;
        }
        if (m_recordedThisPass == 0) {
            // Nothing of this pass could be recorded, so the next check would find the same
            // missing update and passes would follow one another without end.
            m_state = RunState::Stopped;
            return;
        }
    }
}

bool UpdateRun::checkOnce() {
    m_state = RunState::Checking;
    reportStatusKey(store::msg::kCheckingForUpdates, {}, 10);
    if (!fetchUpdateList()) {
        // Without the list nothing can be said about the installation: the run has failed.
        m_state = RunState::Stopped;
        return false;
    }
    std::string setAside;
    m_ledger = std::make_unique<UpdateLedger>(UpdateLedger::open(&setAside));
    if (!setAside.empty()) {
        store::EventLog::append(message(store::msg::kLedgerSetAside), setAside);
        reportErrorKey(store::msg::kLedgerSetAside, {}, run_code::kApplyFailed);
    }
    if (newestListedId(m_updateList.entries) > m_ledger->lastId()) {
        m_state = RunState::Updating;
        reportStatusKey(store::msg::kInstallingUpdates, {}, 50);
        return true;
    }
    m_state = RunState::UpToDate;
    reportStatusKey(store::msg::kUpToDate, {}, 100);
    return false;
}

// What the run takes from an update list entry.
struct EntryFields {
    std::string gfile, atype, mainGrf;
    int engine = 0;
    std::string sha256;  // the file's hash in a signed list
};

namespace {

EntryFields fieldsOf(const Json& entry, const std::string& defaultMainGrf) {
    auto text = [&](const char* name) {
        auto it = entry.find(name);
        return it == entry.end() ? std::string() : jsonValueText(*it);
    };
    EntryFields f{text("gfile"), text("atype"), text("mainGrf"), 0, signed_material::entryHash(entry)};
    int engine = 0;
    auto engineIt = entry.find("engine");
    f.engine = (engineIt != entry.end() && parseId(*engineIt, engine)) ? engine : 0;
    if (f.mainGrf.empty()) f.mainGrf = defaultMainGrf;
    return f;
}

// The download of an update: from the server's update folder (the name percent-encoded into
// the address) into the staging folder, under a name of the run's own (its id and the update's
// extension).
DownloadQueue::Job downloadJob(const std::string& serverUrl, int id, const std::string& gfile) {
    return {
        serverUrl + "/update/" + net::addressOfPath(gfile),
        platform::stagingFolder() / ("update-" + std::to_string(id) + platform::nameExtension(fileNamePart(gfile)))};
}

// Both names an entry brings stay inside the program folder, and the update names a file.
bool namesAreContained(const EntryFields& f) {
    const std::string name = fileNamePart(f.gfile);
    return platform::isContainedRelativePath(platform::fromBackslashName(f.gfile)) &&
           platform::isContainedRelativePath(platform::fromBackslashName(f.mainGrf)) && !name.empty() && name != "." &&
           name != "..";
}

}  // namespace

bool UpdateRun::runUpdatePass() {
    const Json& list = m_updateList.entries;
    const int count = static_cast<int>(list.size());

    // The entries this pass will download, in list order: each one the ledger does not hold, up
    // to the first element that is not an object or an entry that will fail its name check.
    std::vector<DownloadQueue::Job> jobs;
    std::vector<int> jobEntry;
    m_jobNames.clear();
    {
        std::set<int> planned;
        for (int i = 0; i < count; ++i) {
            const Json& entry = list[static_cast<size_t>(i)];
            if (!entry.is_object()) break;
            int id = 0;
            auto idIt = entry.find("id");
            if (idIt == entry.end() || !isUsableListId(*idIt, id)) continue;
            if (m_ledger->contains(id) || !planned.insert(id).second) continue;
            const EntryFields f = fieldsOf(entry, m_mainGrfName);
            if (!namesAreContained(f)) break;
            jobs.push_back(downloadJob(m_serverUrl, id, f.gfile));
            jobEntry.push_back(i);
            m_jobNames.push_back(fileNamePart(f.gfile));
        }
    }
    m_downloadingText = message(store::msg::kDownloadingUpdate);
    {
        std::lock_guard lock(m_reportMutex);
        m_lastProgress.assign(jobs.size(), {});
        m_headJob = SIZE_MAX;
    }
    DownloadQueue queue(
        jobs, [this](size_t job, int percent, const std::string& size) { reportDownloadProgress(job, percent, size); },
        &m_stopRequested);

    size_t nextJob = 0;
    std::string lastUnrecorded;
    std::set<int> appliedThisPass;  // not yet in the ledger while their group is open
    for (int i = 0; i < count; ++i) {
        if (m_stopRequested) {
            commitBatch();
            return false;
        }
        if (onEntry) onEntry(count, i);
        const Json& entry = list[static_cast<size_t>(i)];
        if (!entry.is_object()) {
            commitBatch();
            throw InvalidTypeError("An element of the update list is not a JSON object");
        }
        int id = 0;
        auto idIt = entry.find("id");
        if (idIt == entry.end() || !isUsableListId(*idIt, id)) {
            // An entry without a usable id can be neither compared nor recorded: it is skipped.
            const auto g = entry.find("gfile");
            const std::string gfile = g == entry.end() ? std::string() : jsonValueText(*g);
            reportErrorKey(store::msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kUnreadableId,
                           run_code::kApplyFailed);
            lastUnrecorded = gfile;
            continue;
        }
        const EntryFields f = fieldsOf(entry, m_mainGrfName);
        m_engine = f.engine;
        if (m_ledger->contains(id) || appliedThisPass.count(id)) continue;

        const size_t before = m_batch.size() + static_cast<size_t>(m_recordedThisPass);
        bool ok = false;
        if (nextJob < jobEntry.size() && jobEntry[nextJob] == i) {
            // While the next file is still on its way, a group open for a while gets recorded.
            if (!m_batch.empty() && !queue.isDone(nextJob) &&
                std::chrono::steady_clock::now() - m_batchOpened >= kBatchAge && !commitBatch())
                return false;
            ok = downloadAndApply(f, id, queue, nextJob++, true);
        } else {
            if (!commitBatch()) return false;
            // Not fetched ahead (a repeated id whose first entry could not be recorded, or a name
            // that fails its check): handled on its own.
            std::vector<DownloadQueue::Job> single;
            const std::string shown = fileNamePart(f.gfile);
            if (namesAreContained(f)) single.push_back(downloadJob(m_serverUrl, id, f.gfile));
            DownloadQueue one(
                single,
                [this, shown](size_t, int percent, const std::string& size) {
                    reportStatus(m_downloadingText + " " + shown + " - " + size + " (" + std::to_string(percent) + "%)",
                                 percent);
                },
                &m_stopRequested);
            ok = downloadAndApply(f, id, one, 0, false);
        }
        if (!ok) {
            // What the pass applied before the failed entry is recorded; nothing after it runs.
            commitBatch();
            return false;
        }
        if (m_batch.size() + static_cast<size_t>(m_recordedThisPass) == before)
            lastUnrecorded = f.gfile;
        else
            appliedThisPass.insert(id);
        if ((m_batch.size() >= kBatchEntries || m_batchBytes >= kBatchBytes) && !commitBatch()) return false;
    }
    if (!commitBatch()) return false;
    if (m_recordedThisPass == 0)
        reportErrorKey(store::msg::kUpdateFailed, " - (" + lastUnrecorded + ") - " + run_code::kNotApplied,
                       run_code::kApplyFailed);
    return true;
}

bool UpdateRun::commitBatch() {
    if (m_batch.empty()) return true;
    const fs::path mainPath = platform::programFolder() / platform::fromBackslashName(m_mainGrfName);
    try {
        // The updates' files reach the disk before the ledger says they are there.
        platform::flushToDisk(m_batchFiles);
        // The main archive's fingerprint is stored before the updates are recorded: a run
        // killed in between applies them again and stores it again, so the record never
        // outlives a stale fingerprint. (Without the main archive there is nothing to store.)
        if (m_batchRecordsMain && platform::fileExists(mainPath))
            store::writeConfigPairs(
                {platform::baseNameWithoutExtension(m_mainGrfName), store::fileFingerprint(mainPath)},
                platform::dataFolder(), store::records::kFingerprint);
        m_ledger->append(m_batch);
    } catch (const std::exception& e) {
        // Nothing more may be applied: the ledger would lie about what is installed.
        store::EventLog::append(message(store::msg::kLedgerNotSaved), e.what());
        reportErrorKey(store::msg::kLedgerNotSaved, {}, run_code::kApplyFailed);
        m_stopRequested = true;
        return false;
    }
    if (m_batchRecordsMain) GrfMerger::clearMergeNote();
    m_recordedThisPass += static_cast<int>(m_batch.size());
    m_batch.clear();
    m_batchFiles.clear();
    m_batchBytes = 0;
    m_batchRecordsMain = false;
    return true;
}

void UpdateRun::reportDownloadProgress(size_t job, int percent, const std::string& size) {
    std::lock_guard lock(m_reportMutex);
    if (job >= m_lastProgress.size()) return;
    m_lastProgress[job] = {
        m_downloadingText + " " + m_jobNames[job] + " - " + size + " (" + std::to_string(percent) + "%)", percent};
    if (job == m_headJob) reportStatus(m_lastProgress[job].first, percent);
}

bool UpdateRun::downloadAndApply(const EntryFields& entry, int id, DownloadQueue& queue, size_t job,
                                 bool fetchedAhead) {
    const std::string& gfile = entry.gfile;
    const std::string& atype = entry.atype;
    const std::string& mainGrf = entry.mainGrf;
    // The update's name and the archive it merges into must stay inside the program folder, and
    // the update must name a file.
    if (!namesAreContained(entry)) {
        reportErrorKey(store::msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kNotApplied,
                       run_code::kApplyFailed);
        return false;
    }
    const fs::path mainPath = platform::programFolder() / platform::fromBackslashName(mainGrf);
    // The update arrives in the staging folder and is applied from there: whatever file of the
    // installation "gfile" happens to name is never written or deleted.
    const fs::path staged = queue.job(job).staged;

    {
        // From here the job's download progress reaches the status line; progress it made while
        // an earlier update was applied is summed up by its latest line.
        std::lock_guard lock(m_reportMutex);
        reportStatusKey(store::msg::kDownloadingUpdate, " (" + gfile + ")", 90);
        if (fetchedAhead) {
            m_headJob = job;
            if (job < m_lastProgress.size() && !m_lastProgress[job].first.empty())
                reportStatus(m_lastProgress[job].first, m_lastProgress[job].second);
        }
    }
    const DownloadQueue::Outcome arrival = queue.take(job);
    {
        std::lock_guard lock(m_reportMutex);
        m_headJob = SIZE_MAX;
    }

    bool ok = false;
    std::string raised;
    bool failed = arrival.raised;
    if (failed) raised = arrival.error;
    if (!arrival.ok && !arrival.raised) reportError(arrival.error, run_code::kDownloadFailed);
    if (arrival.ok) {
        try {
            if (!platform::fileExists(staged)) {
                reportErrorKey(store::msg::kUpdateFileMissing, " (" + gfile + ")", run_code::kDownloadFailed);
            } else if (std::string why = signed_material::required()
                                             ? signed_material::fileHashRefusal(staged, entry.sha256)
                                             : std::string();
                       !why.empty()) {
                // Nothing of a file that is not the one the signed list names is applied.
                signed_material::logRefusal("the update " + gfile, why);
                removeDownloaded(staged);
                reportErrorKey(store::msg::kUpdateNotAsSigned, " (" + gfile + ")", run_code::kApplyFailed);
                return false;
            } else {
                std::error_code ec;
                const uint64_t size = fs::file_size(staged, ec);
                // A big update is a group of its own.
                if (size >= kBatchBytes && !commitBatch()) return false;
                // A merge that wrote nothing leaves the archive's time and size as they were (its time
                // alone may not move within the clock's step on a quick merge).
                const auto before = platform::fileStamp(mainPath);
                if (atype == "grf") reportStatusKey(store::msg::kMergingUpdate, " " + gfile, 90);
                if (atype == "folder") reportStatusKey(store::msg::kUnpackingUpdate, " " + gfile, 90);
                std::vector<fs::path> written;
                const bool applied = applyUpdateFile(staged, gfile, atype, mainGrf, written);
                bool unchanged = false;
                if (applied && platform::fileExists(staged)) {
                    if (atype == "grf" && platform::fileStamp(mainPath) == before) {
                        unchanged = true;
                        removeDownloaded(staged);
                        reportErrorKey(store::msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kUnchangedArchive,
                                       run_code::kApplyFailed);
                    } else {
                        // Recorded with its group (commitBatch).
                        if (m_batch.empty()) m_batchOpened = std::chrono::steady_clock::now();
                        m_batch.emplace_back(id, gfile);
                        m_batchFiles.insert(m_batchFiles.end(), written.begin(), written.end());
                        m_batchBytes += size;
                        if (mainGrf == m_mainGrfName) m_batchRecordsMain = true;
                    }
                }
                if (!unchanged) {
                    removeDownloaded(staged);
                    ok = true;
                }
            }
        } catch (const std::exception& e) {
            failed = true;
            raised = e.what();
        }
    }
    if (!ok)
        reportErrorKey(store::msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kNotApplied,
                       run_code::kApplyFailed);
    if (failed) {
        store::EventLog::append(message(store::msg::kErrorInstallingUpdate) + " - " + raised, "file: " + gfile);
        reportErrorKey(store::msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        removeDownloaded(staged);
        return false;
    }
    return ok;
}

bool UpdateRun::applyUpdateFile(const fs::path& staged, const std::string& gfile, const std::string& atype,
                                const std::string& mainGrf, std::vector<fs::path>& written) {
    const std::string type = trimControl(atype);
    bool result = false;
    try {
        if (m_engine == 0 || m_engine == 1) {
            if (type == "grf") {
                // The archive's state before the merge is noted, so an interrupted merge is
                // repaired at the next start.
                GrfMerger::noteMergeStarting(mainGrf, mainGrf == m_mainGrfName
                                                          ? platform::baseNameWithoutExtension(m_mainGrfName)
                                                          : std::string());
                const bool merged =
                    m_engine == 0
                        ? GrfMerger::mergeInProcess(
                              staged, mainGrf, [this, &gfile](int percent) { reportMergeProgress(percent, gfile); })
                        : GrfMerger::mergeWithProgram(staged, mainGrf);
                if (!merged) {
                    // Whatever the failed merge appended goes again.
                    GrfMerger::recoverInterruptedMerge();
                    throw vorn::Error(m_engine == 0 ? run_code::kLibraryMergeFailed : run_code::kProgramMergeFailed);
                }
                result = true;
            } else if (type == "folder") {
                // Extensions as Windows compares them: letter case ignored, trailing dots and
                // blanks dropped.
                if (platform::nameExtension(fileNamePart(gfile)) != ".vorn") {
                    result = true;
                } else {
                    // Unpacked beside the installation and moved into place only when whole: a
                    // damaged or cut archive changes nothing and fails the entry.
                    std::string why;
                    if (!VornArchive::extract(staged, platform::programFolder(), platform::stagingFolder() / "unpack",
                                              &written, &why))
                        throw vorn::Error("The archive " + gfile + " could not be unpacked: " + why);
                    result = true;
                }
            }
        }
    } catch (const std::exception& e) {
        store::EventLog::append(message(store::msg::kErrorApplyingUpdate), std::string(e.what()) + " - " + gfile);
        reportErrorKey(store::msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        throw SilentAbort();
    }
    return result;
}

void UpdateRun::reportMergeProgress(int percent, const std::string& gfile) {
    reportStatusKey(store::msg::kMergingUpdate, " " + gfile + " " + std::to_string(percent) + "%", percent);
}

}  // namespace vorn::update
