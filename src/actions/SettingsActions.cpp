#include "actions/SettingsActions.h"

#include <chrono>
#include <filesystem>
#include <memory>

#include "game/CustomArchives.h"
#include "game/GrfBackup.h"
#include "game/Processes.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Configuration.h"
#include "store/EventLog.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "store/RecordFiles.h"
#include "store/ToolsFile.h"
#include "update/UpdateRun.h"

namespace vorn::actions {

namespace fs = std::filesystem;
namespace msg = store::msg;

namespace {

fs::path customFolder() { return platform::programFolder() / "Custom GRF"; }

SettingsNotice notice(const char* key, const std::string& suffix = {}) {
    return {key, store::playerText(key) + suffix};
}

// True while a game client of the configuration runs: its archive and records are not changed
// under it (the same rule as the update check's).
bool gameRunning() {
    try {
        const std::string program =
            platform::pathText(platform::pathFromText(store::Configuration::read().gameProgram).filename());
        return !program.empty() && game::countProcesses(program) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

SettingsNotice SettingsActions::restoreBackup(const std::string& mainArchive) {
    if (!game::GrfBackup::isComplete(mainArchive)) return notice(msg::kNoBackup);
    if (gameRunning()) return notice(msg::kCloseClientsFirst);
    const auto lock = update::UpdateRun::tryHoldRunLock();
    if (!lock) return notice(msg::kAnotherRunGoing);
    // The archive comes back with the records that describe it, so the next run applies every
    // update made after the backup.
    const auto restored = game::GrfBackup::restore(mainArchive);
    if (!restored) {
        store::EventLog::note(store::playerText(msg::kRestoreFailed), restored.reason());
        return notice(msg::kRestoreFailed);
    }
    return notice(restored.value() == game::GrfBackup::Restore::Restored ? msg::kRestored : msg::kNoBackup);
}

SettingsNotice SettingsActions::resetUpdateList() {
    if (gameRunning()) return notice(msg::kCloseClientsFirst);
    const auto lock = update::UpdateRun::tryHoldRunLock();
    if (!lock) return notice(msg::kAnotherRunGoing);
    std::error_code ec;
    const bool removed = fs::remove(platform::dataFolder() / store::records::kLedger, ec);
    fs::remove(platform::dataFolder() / store::records::kLedgerPending, ec);
    return notice(removed ? msg::kUpdateListReset : msg::kUpdateListResetFailed);
}

SettingsNotice SettingsActions::applyCustomArchive(int position) {
    if (platform::fileExists(platform::dataFolder() / "tools.json")) return notice(msg::kCustomArchiveAlreadyApplied);
    if (position < 0) return notice(msg::kSelectCustomArchive);
    const auto lock = update::UpdateRun::tryHoldRunLock();
    if (!lock) return notice(msg::kAnotherRunGoing);
    if (game::applyCustomArchive(customFolder(), platform::programFolder(), platform::dataFolder(), position))
        return notice(msg::kCustomArchiveApplied);
    return {};
}

SettingsNotice SettingsActions::removeCustomArchive(bool windowWording) {
    const auto lock = update::UpdateRun::tryHoldRunLock();
    if (!lock) return notice(msg::kAnotherRunGoing);
    const std::string name =
        game::customArchiveName(customFolder(), store::readFolderCodePage(platform::pathText(platform::dataFolder())));
    const fs::path archive = platform::programFolder() / platform::pathFromText(name);
    std::error_code ec;
    if (!name.empty() && fs::is_regular_file(archive, ec)) fs::remove(archive, ec);
    if (!fs::remove(platform::dataFolder() / "tools.json", ec)) return {};
    return notice(msg::kCustomArchiveRemoved,
                  " " + name + (windowWording ? store::playerText(msg::kSuccessfully) : std::string()) + "!");
}

}  // namespace vorn::actions
