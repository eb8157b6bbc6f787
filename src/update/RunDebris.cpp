#include "update/RunDebris.h"

#include <filesystem>
#include <set>

#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "update/GrfMerger.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

template <typename Predicate>
void removeRegularFiles(const fs::path& folder, Predicate matches) {
    std::error_code ec;
    // A folder that is a link (or not a folder) is never walked: its files are not ours.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!fs::is_regular_file(it->symlink_status(e2))) continue;
        if (matches(it->path())) fs::remove(it->path(), e2);
    }
}

bool isTemporaryName(const fs::path& p) { return platform::isTemporaryFileName(platform::pathText(p.filename())); }

// The temporary file of a copy beside a GRF archive (".data.grf.Ab12Cd"), as the launcher writes
// them when it installs a custom archive or restores the backup.
bool isArchiveCopy(const fs::path& p) {
    const std::string name = platform::pathText(p.filename());
    return isTemporaryName(p) && endsWith(asciiLower(name.substr(0, name.size() - 7)), ".grf");
}

}  // namespace

void prepareStagingFolder() {
    const fs::path staging = platform::stagingFolder();
    std::error_code ec;
    const auto kind = fs::symlink_status(staging, ec);
    // Anything but a real folder (a link to another folder, a file) goes without being followed.
    if (fs::exists(kind) && !fs::is_directory(kind)) fs::remove(staging, ec);
    fs::create_directories(staging, ec);
}

// A download's part and its validator, which the next run continues instead of starting over.
bool isDownloadPart(const fs::path& p) {
    const std::string name = asciiLower(platform::pathText(p.filename()));
    return endsWith(name, ".part") || endsWith(name, ".part.json");
}

void removeRunDebris() {
    prepareStagingFolder();
    removeRegularFiles(platform::stagingFolder(), [](const fs::path& p) { return !isDownloadPart(p); });
    // An archive being unpacked when the run was killed.
    std::error_code ec;
    fs::remove_all(platform::stagingFolder() / "unpack", ec);
    // The temporary files of the launcher's atomic rewrites and copies: in the data folder, the
    // picture folder, the backup folder, and beside the archives of the program folder; and of the
    // downloads of the start (a release, the security module, a fix) that a kill cut short.
    removeRegularFiles(platform::dataFolder(), isTemporaryName);
    removeRegularFiles(platform::incomingFolder(), isTemporaryName);
    removeRegularFiles(platform::imageFolder(), isTemporaryName);
    removeRegularFiles(platform::programFolder() / "backupGrf", isTemporaryName);
    removeRegularFiles(platform::programFolder(),
                       [](const fs::path& p) { return isArchiveCopy(p) || GrfMerger::isLeftoverScript(p); });
}

void removeArchiveCopiesBeside(const Json& entries) {
    if (!entries.is_array()) return;
    std::set<fs::path> folders;
    for (const auto& entry : entries) {
        const std::string archive = jsonMemberText(entry, "mainGrf");
        const fs::path relative = platform::fromBackslashName(archive);
        if (archive.empty() || !platform::isContainedRelativePath(relative) || !relative.has_parent_path()) continue;
        folders.insert(platform::programFolder() / relative.parent_path());
    }
    for (const fs::path& folder : folders) removeRegularFiles(folder, isArchiveCopy);
}

void removeStagedParts() { removeRegularFiles(platform::stagingFolder(), isDownloadPart); }

}  // namespace vorn::update
