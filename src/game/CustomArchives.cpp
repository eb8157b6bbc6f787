/*
 * Lists the GRF files of a folder in a fixed order and copies a chosen one into another folder.
 * The name lookup and the copy each read the folder anew, so a position keeps its meaning only
 * while the folder's contents stay the same.
 */
#include "game/CustomArchives.h"

#include <algorithm>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/ToolsFile.h"

namespace vorn::game {

namespace fs = std::filesystem;

std::vector<fs::path> listCustomArchives(const fs::path& customFolder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator(customFolder, ec)) {
        std::error_code e2;
        if (e.is_regular_file(e2) && asciiLower(platform::pathText(e.path().extension())) == ".grf")
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return asciiLower(platform::pathText(a.filename())) < asciiLower(platform::pathText(b.filename()));
    });
    return out;
}

std::string customArchiveName(const fs::path& customFolder, int position) {
    const auto list = listCustomArchives(customFolder);
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (position < 0 || static_cast<size_t>(position) >= list.size()) return {};
    return platform::pathText(list[static_cast<size_t>(position)].filename());
}

bool applyCustomArchive(const fs::path& customFolder, const fs::path& targetFolder, const fs::path& recordFolder,
                        int position) {
    const auto list = listCustomArchives(customFolder);
    if (position < 0 || static_cast<size_t>(position) >= list.size()) return false;
    const fs::path source = list[static_cast<size_t>(position)];
    if (!platform::fileExists(source)) return false;
    const fs::path target = targetFolder / source.filename();
    // The copy lands beside the target first, so a failed copy leaves the old file.
    platform::TemporaryFile copy(target);
    platform::copyFile(source, copy.path());
    copy.commit(target);
    // Recorded only after the commit, so a failed copy leaves the earlier record standing. If this
    // write raises, the archive is already in place.
    store::writeFolderCodePage(platform::pathText(recordFolder), position);
    return true;
}

}  // namespace vorn::game
