#include "game/GrfBackup.h"

#include <vector>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GrfArchive.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "store/ArchiveRecord.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/RecordFiles.h"

namespace vorn::game {

namespace fs = std::filesystem;

namespace {

// The records that describe the archive, in the data folder.
std::vector<fs::path> records() {
    return {platform::dataFolder() / store::records::kFingerprint, platform::dataFolder() / store::records::kLedger};
}

// Copies `from` over `to` through a temporary file beside `to`, made durable before the rename.
void copyThrough(const fs::path& from, const fs::path& to) {
    platform::TemporaryFile copy(to);
    platform::copyFile(from, copy.path());
    copy.commit(to);
}

}  // namespace

fs::path GrfBackup::folder() { return platform::programFolder() / "backupGrf"; }

bool GrfBackup::isComplete(const std::string& grfName) {
    if (grfName.empty()) return false;
    const fs::path archive = folder() / fs::path(platform::fromBackslashName(grfName)).filename();
    if (!game::isReadableGrf(archive)) return false;
    // The backup's own record, when it has one, must describe its archive.
    if (!platform::fileExists(folder() / store::records::kFingerprint)) return true;
    try {
        const std::string recorded =
            store::readConfigValue(platform::baseNameWithoutExtension(grfName), folder(), store::records::kFingerprint);
        return recorded.empty() || recorded == store::fileFingerprint(archive);
    } catch (const std::exception&) {
        return false;
    }
}

bool GrfBackup::isNeeded(const std::string& grfName) {
    const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
    std::error_code ec;
    if (grfName.empty() || !fs::is_regular_file(archive, ec)) return true;
    return !isComplete(grfName) && platform::freeDiskSpace(platform::programFolder()) > fs::file_size(archive, ec);
}

bool GrfBackup::describesArchive(const std::string& grfName) {
    const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
    try {
        const std::string recorded = store::recordedArchiveFingerprint(platform::baseNameWithoutExtension(grfName));
        return recorded.empty() || !platform::fileExists(archive) || recorded == store::fileFingerprint(archive);
    } catch (const std::exception&) {
        return false;
    }
}

void GrfBackup::make(const std::string& grfName) {
    const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
    std::error_code ec;
    const bool hasArchive = !grfName.empty() && fs::is_regular_file(archive, ec);
    fs::create_directories(folder(), ec);
    if (ec) throw IoError("Cannot create \"" + platform::pathText(folder()) + "\": " + ec.message());
    if (hasArchive) fs::remove(folder() / archive.filename(), ec);  // a cut copy is never mistaken for a backup
    // Records first, as the installation has them now (a missing one is missing from the backup).
    for (const auto& record : records()) {
        const fs::path saved = folder() / record.filename();
        if (platform::fileExists(record))
            copyThrough(record, saved);
        else
            fs::remove(saved, ec);
    }
    if (hasArchive) copyThrough(archive, folder() / archive.filename());
}

namespace {

fs::path journalPath() { return platform::dataFolder() / store::records::kRestoreJournal; }

}  // namespace

Result<GrfBackup::Restore> GrfBackup::restore(const std::string& grfName) {
    if (!isComplete(grfName)) return Restore::NoBackup;
    try {
        // From here to the last copy the journal says a restore is under way.
        platform::writeFileAtomic(journalPath(), jsonCompact(Json{{"archive", grfName}}));
        const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
        copyThrough(folder() / archive.filename(), archive);
        for (const auto& record : records()) {
            const fs::path saved = folder() / record.filename();
            std::error_code ec;
            if (platform::fileExists(saved))
                copyThrough(saved, record);
            else if (fs::exists(record, ec) && !fs::remove(record, ec))
                throw IoError("Cannot remove \"" + platform::pathText(record) + "\"");
        }
        // The record's twin follows the record put back (or removed).
        store::alignArchiveRecordTwin();
        // What belonged to the replaced ledger and archive goes with them.
        std::error_code ec;
        fs::remove(platform::dataFolder() / store::records::kLedgerPending, ec);
        fs::remove(platform::dataFolder() / store::records::kMergeNote, ec);
        fs::remove(journalPath(), ec);
        platform::flushFolder(platform::dataFolder());
        return Restore::Restored;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

void GrfBackup::finishInterruptedRestore() {
    try {
        if (!platform::fileExists(journalPath())) return;
        const auto journal = tryParseJson(platform::readFileBytes(journalPath()));
        const std::string name =
            journal && journal->is_object() && journal->contains("archive") && (*journal)["archive"].is_string()
                ? (*journal)["archive"].get<std::string>()
                : std::string();
        // Only a journal the launcher could have written names an archive to restore again.
        if (!name.empty() && platform::isContainedRelativePath(platform::fromBackslashName(name))) {
            store::EventLog::note("A restore of the backup was cut short and is finished now", name);
            const auto done = restore(name);
            if (!done) return;  // a copy failed: the journal stays for the next start
        }
        std::error_code ec;
        fs::remove(journalPath(), ec);
    } catch (...) {
    }
}

}  // namespace vorn::game
