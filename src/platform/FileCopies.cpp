/*
 * Saves files under their bare names and finds them again by those names, so two paths ending in
 * the same name share one copy, and the later overwrites the earlier.
 */
#include "platform/FileCopies.h"

#include "platform/Files.h"

namespace vorn::platform {

namespace fs = std::filesystem;

void copyFilesToFolder(const std::vector<fs::path>& files, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& file : files) {
        if (!platform::fileExists(file)) continue;
        // The error code overload does not throw on a file system error, so the loop continues.
        fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing, ec);
    }
}

void restoreFilesFromFolder(const std::vector<fs::path>& files, const fs::path& folder) {
    std::error_code ec;
    for (const auto& file : files) {
        const fs::path saved = folder / file.filename();
        if (!platform::fileExists(saved)) continue;
        fs::copy_file(saved, file, fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace vorn::platform
