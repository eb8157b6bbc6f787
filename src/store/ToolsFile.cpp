/*
 * Reads and writes one number in a folder's "tools.json"; an absent number reads as -1, but a
 * value that is present and not an integer raises.
 */
#include "store/ToolsFile.h"

#include <climits>
#include <cstdint>
#include <filesystem>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"

namespace vorn::store {

namespace fs = std::filesystem;

int readFolderCodePage(const std::string& folder) {
    const fs::path file = fs::path(folder) / "tools.json";
    if (!platform::fileExists(file)) return -1;
    auto parsed = tryParseJson(platform::readTextFile(file));
    if (!parsed || !parsed->is_object()) return -1;
    auto it = parsed->find("folderCp");
    if (it == parsed->end()) return -1;
    const std::string text = jsonValueText(*it);
    const auto value = parseInt32(text);
    if (!value) throw ConvertError("'" + text + "' is not a valid integer value");
    // A stored -1 comes back like any other number, so the caller cannot tell it from a missing
    // key.
    return *value;
}

void writeFolderCodePage(const std::string& folder, int value) {
    // The object is built anew, not merged, so other members of an existing file are dropped.
    const Json tools = {{"folderCp", value}};
    platform::writeFileAtomic(fs::path(folder) / "tools.json", tools.dump(4) + "\r\n");
}

}  // namespace vorn::store
