#include "game/GrfBackup.h"

#include <vector>

#include "common/Error.h"
#include "game/GrfArchive.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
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
    return !grfName.empty() &&
           game::isReadableGrf(folder() / fs::path(platform::fromBackslashName(grfName)).filename());
}

bool GrfBackup::isNeeded(const std::string& grfName) {
    const fs::path archive = platform::programFolder() / platform::fromBackslashName(grfName);
    std::error_code ec;
    if (grfName.empty() || !fs::is_regular_file(archive, ec)) return true;
    return !isComplete(grfName) && platform::freeDiskSpace(platform::programFolder()) > fs::file_size(archive, ec);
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

Result<GrfBackup::Restore> GrfBackup::restore(const std::string& grfName) {
    if (!isComplete(grfName)) return Restore::NoBackup;
    try {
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
        // What belonged to the replaced ledger and archive goes with them.
        std::error_code ec;
        fs::remove(platform::dataFolder() / store::records::kLedgerPending, ec);
        fs::remove(platform::dataFolder() / store::records::kMergeNote, ec);
        return Restore::Restored;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

}  // namespace vorn::game
