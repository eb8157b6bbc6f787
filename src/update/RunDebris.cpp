/*
 * Clears what an interrupted update run left by sweeping the staging, data and program folders
 * with one helper, each with its own test for what may go.
 */
#include "update/RunDebris.h"

#include <filesystem>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "update/GrfMerger.h"

namespace vorn::update {

namespace fs = std::filesystem;

namespace {

// Looks at direct entries only and does not follow links. A folder that cannot be opened ends the
// loop at once, while a failed removal lands in e2 and leaves the loop running.
template <typename Predicate>
void removeRegularFiles(const fs::path& folder, Predicate matches) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!fs::is_regular_file(it->symlink_status(e2))) continue;
        if (matches(it->path())) fs::remove(it->path(), e2);
    }
}

}  // namespace

void removeRunDebris() {
    removeRegularFiles(platform::stagingFolder(), [](const fs::path&) { return true; });
    // An archive being unpacked when the run was killed.
    std::error_code ec;
    fs::remove_all(platform::stagingFolder() / "unpack", ec);
    removeRegularFiles(platform::dataFolder(), [](const fs::path& p) {
        return platform::isTemporaryFileName(platform::pathText(p.filename()));
    });
    removeRegularFiles(platform::programFolder(), [](const fs::path& p) { return GrfMerger::isLeftoverScript(p); });
}

}  // namespace vorn::update
