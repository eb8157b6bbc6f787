#include "update/UpdateRun.h"

#include <atomic>
#include <climits>
#include <set>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/BaseNameFiles.h"
#include "platform/Paths.h"
#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Language.h"
#include "store/Fingerprint.h"
#include "update/DownloadQueue.h"
#include "update/GrfMerger.h"
#include "update/RunDebris.h"
#include "update/UpdateLedger.h"
#include "update/VornArchive.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_runGoing{false};

// Ends an application after its failure was reported and logged; handled like any other error
// by the entry's own error handling.
class SilentAbort : public vorn::Error {
public:
    SilentAbort() : vorn::Error("Operation aborted") {}
};

fs::file_time_type lastWrite(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    return ec ? fs::file_time_type{} : t;
}

std::string extension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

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

UpdateRun::UpdateRun(Settings settings)
    : m_serverUrl(std::move(settings.serverUrl)),
      m_mainGrfName(std::move(settings.mainGrfName)),
      m_languageTable(std::move(settings.languageTable)) {}

std::string UpdateRun::message(const std::string& key) const {
    // The table is read once per run; a text it lacks is looked up the usual way, which raises.
    if (m_texts.is_object()) {
        auto it = m_texts.find(key);
        if (it != m_texts.end()) return jsonValueText(*it);
    }
    return store::languageText(key, m_languageTable);
}

void UpdateRun::reportStatus(const std::string& message, int code) {
    std::lock_guard lock(m_reportMutex);
    if (onStatus) onStatus(message, code);
}

void UpdateRun::reportError(const std::string& message, int code) {
    std::lock_guard lock(m_reportMutex);
    if (onError) onError(message, code);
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
            reportError(message("109"), static_cast<int>(status));
            return false;
        }
        Json list = parseJson(body);
        if (!list.is_array()) throw InvalidTypeError("The update list is not a JSON array");
        m_updateList.count = static_cast<int>(list.size());
        m_updateList.entries = std::move(list);
        return true;
    } catch (...) {
        reportError(message("109"), static_cast<int>(status));
        return false;
    }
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
    removeRunDebris();
    try {
        m_texts = tryParseJson(platform::readTextFile(store::settingsFilePath(platform::languageFolder(), m_languageTable)))
                      .value_or(Json());
    } catch (const std::exception&) {
        m_texts = Json();  // each text is then looked up, and reported missing, on its own
    }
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
    reportStatus(message("115"), 10);
    if (!fetchUpdateList()) {
        // Without the list nothing can be said about the installation: the run has failed.
        m_state = RunState::Stopped;
        return false;
    }
    if (!platform::fileExists(ledgerPath())) platform::writeFileAtomic(ledgerPath(), "[]");
    m_ledger = loadLedger();
    if (newestListedId(m_updateList.entries) > lastEntryId(m_ledger)) {
        m_state = RunState::Updating;
        reportStatus(message("116"), 50);
        return true;
    }
    m_state = RunState::UpToDate;
    reportStatus(message("117"), 100);
    return false;
}

namespace {

struct EntryFields {
    std::string gfile, atype, mainGrf;
    int engine = 0;
};

EntryFields fieldsOf(const Json& entry, const std::string& defaultMainGrf) {
    auto text = [&](const char* name) {
        auto it = entry.find(name);
        return it == entry.end() ? std::string() : jsonValueText(*it);
    };
    EntryFields f{text("gfile"), text("atype"), text("mainGrf"), 0};
    int engine = 0;
    auto engineIt = entry.find("engine");
    f.engine = (engineIt != entry.end() && parseId(*engineIt, engine)) ? engine : 0;
    if (f.mainGrf.empty()) f.mainGrf = defaultMainGrf;
    return f;
}

// The download of an update: from the server's update folder into the staging folder, under a
// name of the run's own (its id and the update's extension).
DownloadQueue::Job downloadJob(const std::string& serverUrl, int id, const std::string& gfile) {
    return {serverUrl + "/update/" + gfile,
            platform::stagingFolder() / ("update-" + std::to_string(id) + extension(fileNamePart(gfile)))};
}

// Both names an entry brings stay inside the program folder.
bool namesAreContained(const EntryFields& f) {
    return platform::isContainedRelativePath(platform::fromBackslashName(f.gfile)) &&
           platform::isContainedRelativePath(platform::fromBackslashName(f.mainGrf));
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
            if (isUpdateApplied(m_ledger, id) || !planned.insert(id).second) continue;
            const EntryFields f = fieldsOf(entry, m_mainGrfName);
            if (!namesAreContained(f)) break;
            jobs.push_back(downloadJob(m_serverUrl, id, f.gfile));
            jobEntry.push_back(i);
            m_jobNames.push_back(fileNamePart(f.gfile));
        }
    }
    m_downloadingText = message("110");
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
    for (int i = 0; i < count; ++i) {
        if (m_stopRequested) return false;
        if (onEntry) onEntry(count, i);
        const Json& entry = list[static_cast<size_t>(i)];
        if (!entry.is_object()) throw InvalidTypeError("An element of the update list is not a JSON object");
        int id = 0;
        auto idIt = entry.find("id");
        if (idIt == entry.end() || !isUsableListId(*idIt, id)) {
            // An entry without a usable id can be neither compared nor recorded: it is skipped.
            const auto g = entry.find("gfile");
            const std::string gfile = g == entry.end() ? std::string() : jsonValueText(*g);
            reportError(message("112") + " - (" + gfile + ") - [id]", 0);
            lastUnrecorded = gfile;
            continue;
        }
        const EntryFields f = fieldsOf(entry, m_mainGrfName);
        m_engine = f.engine;
        if (isUpdateApplied(m_ledger, id)) continue;

        const int before = m_recordedThisPass;
        bool ok = false;
        if (nextJob < jobEntry.size() && jobEntry[nextJob] == i) {
            ok = downloadAndApply(f.gfile, f.atype, f.mainGrf, id, queue, nextJob++, true);
        } else {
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
            ok = downloadAndApply(f.gfile, f.atype, f.mainGrf, id, one, 0, false);
        }
        if (!ok) return false;
        if (m_recordedThisPass == before) lastUnrecorded = f.gfile;
    }
    if (m_recordedThisPass == 0) reportError(message("112") + " - (" + lastUnrecorded + ") - [Cod. 16]", 0);
    return true;
}

void UpdateRun::reportDownloadProgress(size_t job, int percent, const std::string& size) {
    std::lock_guard lock(m_reportMutex);
    if (job >= m_lastProgress.size()) return;
    m_lastProgress[job] = {m_downloadingText + " " + m_jobNames[job] + " - " + size + " (" + std::to_string(percent) + "%)", percent};
    if (job == m_headJob) reportStatus(m_lastProgress[job].first, percent);
}

bool UpdateRun::downloadAndApply(const std::string& gfile, const std::string& atype, const std::string& mainGrf, int id,
                                 DownloadQueue& queue, size_t job, bool fetchedAhead) {
    // The update's name and the archive it merges into must stay inside the program folder.
    if (!namesAreContained({gfile, atype, mainGrf, 0})) {
        reportError(message("112") + " - (" + gfile + ") - [Cod. 16]", 0);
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
        reportStatus(message("110") + " (" + gfile + ")", 90);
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
    if (!arrival.ok && !arrival.raised) reportError(arrival.error, 1);
    if (arrival.ok) {
        try {
            if (!platform::fileExists(staged)) {
                reportError(message("111") + " (" + gfile + ")", 1);
            } else {
                const auto before = lastWrite(mainPath);
                if (atype == "grf") reportStatus(message("135") + " " + gfile, 90);
                if (atype == "folder") reportStatus(message("136") + " " + gfile, 90);
                const bool applied = applyUpdateFile(staged, gfile, atype, mainGrf);
                bool unchanged = false;
                if (applied && platform::fileExists(staged)) {
                    if (atype == "grf" && lastWrite(mainPath) == before) {
                        unchanged = true;
                        removeDownloaded(staged);
                        reportError(message("112") + " - (" + gfile + ") - [Cod. 15]", 0);
                    } else {
                        // The main archive's fingerprint is stored before the update is
                        // recorded: a run killed in between applies the update again and
                        // stores it again, so the record never outlives a stale fingerprint.
                        // A folder update in an installation without the main archive has no
                        // archive to fingerprint: the record is left as it is.
                        if (mainGrf == m_mainGrfName && platform::fileExists(mainPath))
                            store::writeConfigPairs({platform::baseNameWithoutExtension(mainGrf), store::fileFingerprint(mainPath)},
                                                    platform::dataFolder(), "vorn.system");
                        if (recordAppliedUpdate(m_ledger, id, gfile)) ++m_recordedThisPass;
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
    if (!ok) reportError(message("112") + " - (" + gfile + ") - [Cod. 16]", 0);
    if (failed) {
        store::EventLog::append(message("113") + " - " + raised, "file: " + gfile);
        reportError(message("113") + ": (" + gfile + ")", 0);
        removeDownloaded(staged);
        return false;
    }
    return ok;
}

bool UpdateRun::applyUpdateFile(const fs::path& staged, const std::string& gfile, const std::string& atype,
                                const std::string& mainGrf) {
    setMergeProgressHook([this](int percent, const std::string& name) { reportMergeProgress(percent, name); });
    const std::string type = trimControl(atype);
    bool result = false;
    try {
        if (m_engine == 0 || m_engine == 1) {
            if (type == "grf") {
                const bool merged = m_engine == 0 ? GrfMerger::mergeInProcess(staged, mainGrf, gfile)
                                                  : GrfMerger::mergeWithProgram(staged, mainGrf);
                if (!merged) throw vorn::Error(m_engine == 0 ? "500" : "501");
                result = true;
            } else if (type == "folder") {
                if (extension(gfile) != ".vorn") {
                    result = true;
                } else {
                    result = VornArchive::extract(staged.string(), platform::programFolder().string());
                }
            }
        }
    } catch (const std::exception& e) {
        store::EventLog::append(message("118"), std::string(e.what()) + " - " + gfile);
        reportError(message("113") + ": (" + gfile + ")", 0);
        throw SilentAbort();
    }
    return result;
}

void UpdateRun::reportMergeProgress(int percent, const std::string& gfile) {
    reportStatus(message("135") + " " + gfile + " " + std::to_string(percent) + "%", percent);
}

}  // namespace vorn::update
