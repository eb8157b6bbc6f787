/*
 * Matches the regular files directly in one folder by their name without extension, ignoring ASCII
 * letter case. Deletion and lookup each walk the folder with the same test, and the extension
 * lookup builds on the file lookup.
 */
#include "platform/BaseNameFiles.h"

#include "common/Text.h"
#include "platform/Paths.h"

namespace vorn::platform {

namespace fs = std::filesystem;

std::string baseNameWithoutExtension(const std::string& fileName) {
    return fileName.substr(0, fileName.size() - extensionAsWritten(fileName).size());
}

void deleteFilesByBaseName(const fs::path& folder, const std::string& baseName, const std::string& keep) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code keeps one entry's failure from ending the walk, which stops once
        // ec is set.
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string name = pathText(it->path().filename());
        // Compared exactly, so with keep "bg.png" a file listed as "BG.png" still goes.
        if (!keep.empty() && name == keep) continue;
        if (equalsIgnoreAsciiCase(baseNameWithoutExtension(name), baseName)) fs::remove(it->path(), e2);
    }
}

std::string findExtensionByBaseName(const fs::path& folder, const std::string& baseName) {
    return extensionAsWritten(findFileByBaseName(folder, baseName));
}

std::string findFileByBaseName(const fs::path& folder, const std::string& baseName) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const std::string name = pathText(it->path().filename());
        // Directory order is unspecified, so with several matches any may be returned.
        if (equalsIgnoreAsciiCase(baseNameWithoutExtension(name), baseName)) return name;
    }
    return {};
}

}  // namespace vorn::platform
