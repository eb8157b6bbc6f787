#pragma once
// Copies of a few files kept aside in a folder, and put back from there.
#include <filesystem>
#include <vector>

namespace vorn::platform {

// Copies each existing file of `files` into `folder` (created when missing), replacing files
// there. Copy failures are ignored.
void copyFilesToFolder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder);
// Copies folder/<file name> back over each path of `files` when it exists. Failures are ignored.
void restoreFilesFromFolder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder);

}  // namespace vorn::platform
