#include "update/UpdateRun.h"

#include <atomic>
#include <set>

#include "api/SignedMaterial.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GrfBackup.h"
#include "net/HttpClient.h"
#include "platform/BaseNameFiles.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EventLog.h"
#include "store/MessageKeys.h"
#include "store/RecordFiles.h"
#include "update/DownloadQueue.h"
#include "update/GrfMerger.h"
#include "update/LedgerBatch.h"
#include "update/RunDebris.h"
#include "update/UpdateLedger.h"
#include "update/UpdatePlan.h"
#include "update/VornArchive.h"

namespace vorn::update {

namespace fs = std::filesystem;
namespace signed_material = api::signed_material;
namespace msg = store::msg;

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

}  // namespace

UpdateRun::RunSlot::~RunSlot() { g_runGoing = false; }

std::unique_ptr<UpdateRun::RunSlot> UpdateRun::tryAcquireRunSlot() {
    bool expected = false;
    if (!g_runGoing.compare_exchange_strong(expected, true)) return nullptr;
    return std::unique_ptr<RunSlot>(new RunSlot());
}

bool UpdateRun::isRunGoing() { return g_runGoing; }

UpdateRun::RunLock::RunLock(std::unique_ptr<RunSlot> slot, std::unique_ptr<platform::FileLock> file)
    : m_slot(std::move(slot)), m_file(std::move(file)) {}

UpdateRun::RunLock::~RunLock() = default;

std::unique_ptr<UpdateRun::RunLock> UpdateRun::tryHoldRunLock() {
    auto slot = tryAcquireRunSlot();
    if (!slot) return nullptr;
    std::error_code ec;
    fs::create_directories(platform::dataFolder(), ec);
    auto file =
        platform::FileLock::acquire(platform::dataFolder() / store::records::kRunLock, std::chrono::milliseconds(0));
    if (!file) return nullptr;
    return std::unique_ptr<RunLock>(new RunLock(std::move(slot), std::move(file)));
}

void UpdateRun::recoverInterruptedWorkWhenIdle(const std::string& mainArchive) {
    if (const auto lock = tryHoldRunLock()) recoverInterruptedWork(mainArchive);
}

void UpdateRun::recoverInterruptedWork(const std::string& mainArchive) {
    game::GrfBackup::finishInterruptedRestore();
    VornArchive::recoverInterruptedSwap(platform::programFolder(), platform::stagingFolder() / "unpack");
    GrfMerger::recoverInterruptedMerge(mainArchive);
}

UpdateRun::UpdateRun(Settings settings)
    : m_serverUrl(std::move(settings.serverUrl)),
      m_mainGrfName(std::move(settings.mainGrfName)),
      m_languageTable(std::move(settings.languageTable)),
      m_runLockWait(settings.runLockWait),
      m_downloadRetry(settings.downloadRetry) {}

UpdateRun::~UpdateRun() = default;

int UpdateRun::reportCode(const JobReport& report) {
    if (const auto* event = report.eventAs<RunReport>()) {
        if (event->httpStatus) return *event->httpStatus;
        if (event->code) return *event->code;
    }
    return report.percent.value_or(-1);
}

std::string UpdateRun::reportLine(const JobReport& report) {
    if (const auto* entry = report.eventAs<RunEntry>())
        return "entry " + std::to_string(entry->index) + "/" + std::to_string(entry->count);
    return (report.error ? "error " : "status ") + std::to_string(reportCode(report)) + " " + report.text;
}

namespace {

// The last id the installation's ledger holds (-1 when none can be read): what a signed list may
// not go below when the record of accepted lists was lost.
int64_t appliedFloor() {
    try {
        const fs::path ledger = platform::dataFolder() / store::records::kLedger;
        return platform::fileExists(ledger) ? lastIdOf(platform::readFileBytes(ledger)) : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

bool UpdateRun::fetchUpdateList() {
    long status = 0;
    try {
        net::Request req;
        req.url = m_serverUrl + "/updatelist";
        req.headers = {{"Accept", "*/*"}, {"Accept-Encoding", "gzip, deflate"}};
        std::string body;
        status = net::fetch(req, body, *m_context).status;
        if (status != 200) {
            store::EventLog::note(m_report->text(msg::kUpdateListFailed),
                                  req.url + " answered with HTTP status " + std::to_string(status));
            m_report->listError(m_report->text(msg::kUpdateListFailed), status);
            return false;
        }
        // The list the run checked a moment ago, unchanged: read and accepted already.
        if (m_listBody && body == *m_listBody) return true;
        if (signed_material::required() && !acceptSignedList(body)) return false;
        Json list = parseJson(body);
        if (!list.is_array()) throw InvalidTypeError("The update list is not a JSON array");
        if (signed_material::required()) {
            // A replay of an older signed list would undo nothing but could hold the
            // installation back: it is refused before anything of it is applied.
            const int64_t highest = signed_material::highestListId(list);
            if (const Status notOlder =
                    signed_material::checkNotOlderList(signed_material::kUpdateList, highest, appliedFloor());
                !notOlder) {
                signed_material::logRefusal("the update list", notOlder.reason());
                m_report->errorKey(msg::kUpdateListOlder, {}, run_code::kDownloadFailed);
                return false;
            }
            signed_material::recordAcceptedList(signed_material::kUpdateList, highest);
        }
        m_updateList.count = static_cast<int>(list.size());
        m_updateList.entries = std::move(list);
        m_listBody = std::move(body);
        return true;
    } catch (const std::exception& e) {
        // The player reads the short line; why (no answer, a cut list) goes to the log.
        store::EventLog::note(m_report->text(msg::kUpdateListFailed), m_serverUrl + "/updatelist: " + e.what());
        m_report->listError(m_report->text(msg::kUpdateListFailed), status);
        return false;
    }
}

bool UpdateRun::acceptSignedList(const std::string& body) {
    const Status signature = signed_material::checkServedSignature(signed_material::updateListMaterial(), body,
                                                                   m_serverUrl + "/updatelist.sig", *m_context);
    if (signature) return true;
    signed_material::logRefusal("the update list", signature.reason());
    m_report->errorKey(msg::kUpdateListNotSigned, {}, run_code::kDownloadFailed);
    return false;
}

void UpdateRun::start(const JobContext& context) {
    m_context = &context;
    m_report = std::make_unique<RunReporter>(context, m_languageTable);
    m_batch = std::make_unique<LedgerBatch>(m_mainGrfName);
    m_merges.clear();
    m_mergesInOnePass.reset();
    m_ledger.reset();
    m_listBody.reset();
    m_mustStop = false;
    struct Ends {
        const JobContext*& context;
        ~Ends() { context = nullptr; }
    } ends{m_context};
    net::ConnectionScope connections;  // the lists and any file fetched on this thread share one
    // One run per installation: two would empty each other's staging folder.
    std::error_code ec;
    fs::create_directories(platform::dataFolder(), ec);
    const fs::path lockFile = platform::dataFolder() / store::records::kRunLock;
    // A folder in the lock's place (left by another program, or by hand): an empty one goes, one
    // that holds something is named, since the data folder itself is writable.
    if (fs::is_directory(fs::symlink_status(lockFile, ec))) fs::remove(lockFile, ec);
    auto lock = platform::FileLock::take(lockFile, m_runLockWait);
    if (!lock || !lock.value()) {
        // A data folder that cannot be written is said so, not taken for a run that goes.
        if (!lock) {
            const std::string why =
                fs::is_directory(fs::symlink_status(lockFile, ec))
                    ? platform::pathText(lockFile) + " is a folder, not the run's lock file: remove it"
                    : lock.reason();
            store::EventLog::note(m_report->text(msg::kDataFolderNotWritable), why);
            m_report->errorKey(msg::kDataFolderNotWritable, " " + why, run_code::kApplyFailed);
        } else {
            m_report->errorKey(msg::kAnotherRunGoing, {}, run_code::kApplyFailed);
        }
        m_state = RunState::Stopped;
        return;
    }
    // What a killed run or restore left is put right before the debris goes.
    recoverInterruptedWork(m_mainGrfName);
    removeRunDebris();
    // The unpacking folder keeps its folders from one archive to the next (creating and
    // removing them for each small update costs more than the update); it goes with the run.
    struct UnpackFolderGoes {
        ~UnpackFolderGoes() {
            std::error_code e;
            fs::remove_all(platform::stagingFolder() / "unpack", e);
        }
    } unpackFolderGoes;
    for (;;) {
        if (context.stopRequested() || m_mustStop) {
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
    m_report->statusKey(msg::kCheckingForUpdates, {}, 10);
    if (!fetchUpdateList()) {
        // Without the list nothing can be said about the installation: the run has failed.
        m_state = RunState::Stopped;
        return false;
    }
    if (!m_ledger) {
        // Once per run, with the list in hand: copies a killed run left beside its archives.
        removeArchiveCopiesBeside(m_updateList.entries);
        // Read once per run: the run holds the installation's run lock, and records through it.
        std::string setAside;
        m_ledger = std::make_unique<UpdateLedger>(UpdateLedger::open(&setAside));
        if (!setAside.empty()) {
            store::EventLog::note(m_report->text(msg::kLedgerSetAside), setAside);
            m_report->errorKey(msg::kLedgerSetAside, {}, run_code::kApplyFailed);
        }
    }
    if (newestListedId(m_updateList.entries) > m_ledger->lastId()) {
        m_state = RunState::Updating;
        m_report->statusKey(msg::kInstallingUpdates, {}, 50);
        return true;
    }
    m_state = RunState::UpToDate;
    removeStagedParts();  // nothing is left to continue
    m_report->statusKey(msg::kUpToDate, {}, 100);
    return false;
}

bool UpdateRun::runUpdatePass() {
    const Json& list = m_updateList.entries;
    const int count = static_cast<int>(list.size());

    const PassPlan plan = planPass(list, *m_ledger, m_serverUrl, m_mainGrfName);
    m_report->beginPass(plan.jobNames);
    DownloadQueue queue(plan.jobs, m_downloadRetry, m_context->withSink([this](const JobReport& report) {
        if (const auto* progress = report.eventAs<DownloadQueue::Progress>())
            m_report->downloadProgress(progress->job, progress->transfer);
    }));

    size_t nextJob = 0;
    std::string lastUnrecorded;
    std::set<int> appliedThisPass;  // not yet in the ledger while their group is open
    for (int i = 0; i < count; ++i) {
        if (m_context->stopRequested() || m_mustStop) {
            commitBatch();
            return false;
        }
        m_report->entry(count, i);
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
            m_report->errorKey(msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kUnreadableId,
                               run_code::kApplyFailed);
            lastUnrecorded = gfile;
            continue;
        }
        if (m_ledger->contains(id) || appliedThisPass.count(id)) continue;
        const EntryFields f = fieldsOf(entry, m_mainGrfName);
        // An update that cannot wait with the merge group closes it first: updates are applied
        // in list order.
        if (!m_merges.empty() && !(joinsMergeGroup(f) && m_merges.accepts(f.mainGrf)) && !settleMerges()) {
            commitBatch();
            return false;
        }

        // Applied: recorded, in the ledger's group, or waiting in the merge group.
        const auto appliedSoFar = [this] {
            return m_batch->size() + m_merges.size() + static_cast<size_t>(m_recordedThisPass);
        };
        const size_t before = appliedSoFar();
        if (!applyEntry(f, id, queue, nextJob, plan.entryOfJob, i)) {
            // What the pass applied before the failed entry is recorded; nothing after it runs.
            commitBatch();
            return false;
        }
        if (appliedSoFar() == before)
            lastUnrecorded = f.gfile;
        else
            appliedThisPass.insert(id);
        if ((m_batch->isFull() || m_merges.isFull()) && !commitBatch()) return false;
    }
    if (!commitBatch()) return false;
    if (m_recordedThisPass == 0)
        m_report->errorKey(msg::kUpdateFailed, " - (" + lastUnrecorded + ") - " + run_code::kNotApplied,
                           run_code::kApplyFailed);
    return true;
}

bool UpdateRun::applyEntry(const EntryFields& entry, int id, DownloadQueue& queue, size_t& nextJob,
                           const std::vector<int>& entryOfJob, int index) {
    if (nextJob < entryOfJob.size() && entryOfJob[nextJob] == index) {
        // While the next file is still on its way, a group open for a while gets recorded.
        if (m_batch->isOld() && !queue.isDone(nextJob) && !commitBatch()) return false;
        return downloadAndApply(entry, id, queue, nextJob++, true);
    }
    if (!commitBatch()) return false;
    // Not fetched ahead (a repeated id whose first entry could not be recorded, or a name that
    // fails its check): handled on its own.
    std::vector<DownloadQueue::Job> single;
    if (entry.namesAreContained()) single.push_back(downloadJob(m_serverUrl, id, entry.gfile));
    const std::string shown = entry.shownName();
    DownloadQueue one(single, m_downloadRetry, m_context->withSink([this, shown](const JobReport& report) {
        if (const auto* progress = report.eventAs<DownloadQueue::Progress>())
            m_report->singleDownloadProgress(shown, progress->transfer);
    }));
    return downloadAndApply(entry, id, one, 0, false);
}

bool UpdateRun::commitBatch() {
    const bool settled = settleMerges();
    if (m_batch->empty()) return settled;
    const size_t recorded = m_batch->size();
    if (const Status committed = m_batch->commit(*m_ledger); !committed) {
        // Nothing more may be applied: the ledger would lie about what is installed.
        store::EventLog::note(m_report->text(msg::kLedgerNotSaved), committed.reason());
        m_report->errorKey(msg::kLedgerNotSaved, {}, run_code::kApplyFailed);
        m_mustStop = true;
        return false;
    }
    m_recordedThisPass += static_cast<int>(recorded);
    return settled;
}

bool UpdateRun::joinsMergeGroup(const EntryFields& entry) {
    MergeEngine engine = MergeEngine::Program;
    // Only the plain "grf" type: a padded one merges on its own, without the unchanged-archive test.
    if (entry.atype != "grf" || !entry.knownEngine(engine) || engine != MergeEngine::Library) return false;
    if (!m_mergesInOnePass) m_mergesInOnePass = GrfMerger::canMergeInOnePass();
    return *m_mergesInOnePass;
}

bool UpdateRun::settleMerges() {
    if (m_merges.empty()) return true;
    // The group's files go and the group empties however the merge ends.
    struct Settled {
        MergeGroup& group;
        ~Settled() {
            for (const auto& file : group.stagedFiles()) removeDownloaded(file);
            group.clear();
        }
    } settled{m_merges};
    const std::string grf = m_merges.archive();
    const std::string shown = m_merges.shownNames();
    const auto& members = m_merges.members();
    const fs::path mainPath = platform::programFolder() / platform::fromBackslashName(grf);
    const auto before = platform::fileStamp(mainPath);
    m_report->statusKey(msg::kMergingUpdate, " " + shown, 90);
    GrfMerger::ManyOutcome outcome;
    std::string failure = run_code::kLibraryMergeFailed;
    try {
        // The archive's state before the merge is noted, so an interrupted merge is repaired at
        // the next start.
        GrfMerger::noteMergeStarting(grf, GrfMerger::recordKeyOf(grf, m_mainGrfName));
        outcome = GrfMerger::mergeManyInProcess(m_merges.stagedFiles(), grf, [this, &shown](int percent) {
            m_report->statusKey(msg::kMergingUpdate, " " + shown + " " + std::to_string(percent) + "%", percent);
        });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!outcome.merged) {
        // Nothing of the group is applied: whatever the failed merge appended goes again, and the
        // update the library refused (or the group's last) is named.
        GrfMerger::recoverInterruptedMerge(m_mainGrfName);
        const std::string& gfile = members[outcome.refused.value_or(members.size() - 1)].gfile;
        store::EventLog::note(m_report->text(msg::kErrorApplyingUpdate),
                              failure + " - " + gfile + (members.size() > 1 ? " (" + shown + ")" : ""));
        // The reports a single merge's failure makes, closing line included.
        m_report->errorKey(msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        m_report->errorKey(msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kNotApplied, run_code::kApplyFailed);
        m_report->errorKey(msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        return false;
    }
    if (platform::fileStamp(mainPath) == before) {
        // A merge that wrote nothing leaves the archive's time and size as they were.
        m_report->errorKey(msg::kUpdateFailed, " - (" + members.back().gfile + ") - " + run_code::kUnchangedArchive,
                           run_code::kApplyFailed);
        return false;
    }
    const LedgerBatch::Change change =
        grf == m_mainGrfName ? LedgerBatch::Change::MergedIntoMain : LedgerBatch::Change::MergedIntoOther;
    for (const auto& m : members) m_batch->add(m.id, m.gfile, {}, m.bytes, change);
    return true;
}

bool UpdateRun::downloadAndApply(const EntryFields& entry, int id, DownloadQueue& queue, size_t job,
                                 bool fetchedAhead) {
    const std::string& gfile = entry.gfile;
    // The update's name and the archive it merges into must stay inside the program folder, and
    // the update must name a file.
    if (!entry.namesAreContained()) {
        m_report->errorKey(msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kNotApplied, run_code::kApplyFailed);
        return false;
    }
    // The update arrives in the staging folder and is applied from there: whatever file of the
    // installation "gfile" happens to name is never written or deleted.
    const fs::path staged = queue.job(job).staged;

    // From here the job's download progress reaches the status line; progress it made while an
    // earlier update was applied is summed up by its latest line.
    m_report->statusKey(msg::kDownloadingUpdate, " (" + gfile + ")", 90);
    m_report->beginApplying(job, fetchedAhead);
    const DownloadQueue::Outcome arrival = queue.take(job);
    m_report->endApplying();

    bool ok = false;
    std::string raised;
    bool failed = arrival.raised;
    if (failed) raised = arrival.error;
    if (!arrival.ok && !arrival.raised) {
        // A short line of the player's language; the transfer's own words go to the log.
        store::EventLog::note(m_report->text(msg::kUpdateFailed) + " (" + gfile + ")", arrival.error);
        m_report->errorKey(msg::kUpdateFailed, " (" + gfile + ")", run_code::kDownloadFailed);
    }
    if (arrival.ok) {
        try {
            const std::optional<bool> applied = applyArrived(entry, id, staged);
            if (!applied) return false;
            ok = *applied;
        } catch (const std::exception& e) {
            failed = true;
            raised = e.what();
        }
    }
    if (!ok)
        m_report->errorKey(msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kNotApplied, run_code::kApplyFailed);
    if (failed) {
        store::EventLog::note(m_report->text(msg::kErrorInstallingUpdate) + " - " + raised, "file: " + gfile);
        m_report->errorKey(msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        removeDownloaded(staged);
        return false;
    }
    return ok;
}

std::optional<bool> UpdateRun::applyArrived(const EntryFields& entry, int id, const fs::path& staged) {
    const std::string& gfile = entry.gfile;
    if (!platform::fileExists(staged)) {
        m_report->errorKey(msg::kUpdateFileMissing, " (" + gfile + ")", run_code::kDownloadFailed);
        return false;
    }
    if (const Status hash =
            signed_material::required() ? signed_material::checkFileHash(staged, entry.sha256) : Status();
        !hash) {
        // Nothing of a file that is not the one the signed list names is applied.
        signed_material::logRefusal("the update " + gfile, hash.reason());
        removeDownloaded(staged);
        m_report->errorKey(msg::kUpdateNotAsSigned, " (" + gfile + ")", run_code::kApplyFailed);
        return std::nullopt;
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(staged, ec);
    // A big update is a group of its own.
    if (size >= LedgerBatch::kBytes && !commitBatch()) return std::nullopt;
    if (joinsMergeGroup(entry)) {
        // Merged with the updates around it into the same archive, in one pass (settleMerges).
        if (!m_merges.accepts(entry.mainGrf) && !settleMerges()) return std::nullopt;
        repackBeforeFirstMerge(entry, staged);
        m_merges.add(entry.mainGrf, {id, gfile, staged, size});
        return true;
    }
    // A merge that wrote nothing leaves the archive's time and size as they were (its time alone
    // may not move within the clock's step on a quick merge).
    const fs::path mainPath = platform::programFolder() / platform::fromBackslashName(entry.mainGrf);
    const auto before = platform::fileStamp(mainPath);
    if (entry.atype == "grf") m_report->statusKey(msg::kMergingUpdate, " " + gfile, 90);
    if (entry.atype == "folder") m_report->statusKey(msg::kUnpackingUpdate, " " + gfile, 90);
    std::vector<fs::path> written;
    const bool applied = applyUpdateFile(staged, entry, written);
    if (applied && platform::fileExists(staged)) {
        if (entry.atype == "grf" && platform::fileStamp(mainPath) == before) {
            removeDownloaded(staged);
            m_report->errorKey(msg::kUpdateFailed, " - (" + gfile + ") - " + run_code::kUnchangedArchive,
                               run_code::kApplyFailed);
            return false;
        }
        // Recorded with its group (commitBatch).
        // Only a GRF update merged into the main archive changes what "vorn.system" records.
        const LedgerBatch::Change change = trimControl(entry.atype) != "grf" ? LedgerBatch::Change::Files
                                           : entry.mainGrf == m_mainGrfName  ? LedgerBatch::Change::MergedIntoMain
                                                                             : LedgerBatch::Change::MergedIntoOther;
        m_batch->add(id, gfile, written, size, change);
    }
    removeDownloaded(staged);
    return true;
}

void UpdateRun::repackBeforeFirstMerge(const EntryFields& entry, const fs::path& staged) {
    if (!m_repackChecked.insert(asciiLower(entry.mainGrf)).second) return;
    const auto use = GrfMerger::spaceUse(entry.mainGrf);
    std::error_code ec;
    const uint64_t incoming = fs::file_size(staged, ec);
    if (!use || ec || !GrfMerger::isRepackWorthwhile(*use, incoming)) return;
    const std::string& grf = entry.mainGrf;
    m_report->statusKey(msg::kCompactingArchive, " " + grf, 0);
    const Status repacked =
        GrfMerger::repack(grf, GrfMerger::recordKeyOf(grf, m_mainGrfName), [this, &grf](int percent) {
            m_report->statusKey(msg::kCompactingArchive, " " + grf + " " + std::to_string(percent) + "%", percent);
        });
    // The merge goes on either way: a failed repack leaves the archive as it was.
    if (!repacked) store::EventLog::note(m_report->text(msg::kCompactingArchive), repacked.reason());
}

bool UpdateRun::applyUpdateFile(const fs::path& staged, const EntryFields& entry, std::vector<fs::path>& written) {
    const std::string type = trimControl(entry.atype);
    const std::string& gfile = entry.gfile;
    try {
        MergeEngine engine = MergeEngine::Library;
        if (!entry.knownEngine(engine)) return false;
        if (type == "grf") {
            // The archive's state before the merge is noted, so an interrupted merge is repaired
            // at the next start.
            repackBeforeFirstMerge(entry, staged);
            GrfMerger::noteMergeStarting(entry.mainGrf, GrfMerger::recordKeyOf(entry.mainGrf, m_mainGrfName));
            const bool merged =
                engine == MergeEngine::Library
                    ? GrfMerger::mergeInProcess(staged, entry.mainGrf,
                                                [this, &gfile](int percent) {
                                                    m_report->statusKey(
                                                        msg::kMergingUpdate,
                                                        " " + gfile + " " + std::to_string(percent) + "%", percent);
                                                })
                    : GrfMerger::mergeWithProgram(staged, entry.mainGrf);
            if (!merged) {
                // Whatever the failed merge appended goes again.
                GrfMerger::recoverInterruptedMerge(m_mainGrfName);
                throw vorn::Error(engine == MergeEngine::Library ? run_code::kLibraryMergeFailed
                                                                 : run_code::kProgramMergeFailed);
            }
            return true;
        }
        if (type == "folder") {
            // Extensions as Windows compares them: letter case ignored, trailing dots and blanks
            // dropped.
            if (platform::nameExtension(fileNamePart(gfile)) != ".vorn") return true;
            // Unpacked beside the installation and moved into place only when whole: a damaged
            // or cut archive changes nothing and fails the entry.
            auto unpacked =
                VornArchive::extract(staged, platform::programFolder(), platform::stagingFolder() / "unpack",
                                     VornArchive::NewFiles::FlushedByCaller);  // with its group (LedgerBatch)
            if (!unpacked) throw vorn::Error("The archive " + gfile + " could not be unpacked: " + unpacked.reason());
            written = std::move(unpacked.value());
            return true;
        }
        return false;
    } catch (const std::exception& e) {
        store::EventLog::note(m_report->text(msg::kErrorApplyingUpdate), std::string(e.what()) + " - " + gfile);
        m_report->errorKey(msg::kErrorInstallingUpdate, ": (" + gfile + ")", run_code::kApplyFailed);
        throw SilentAbort();
    }
}

}  // namespace vorn::update
