#pragma once
// Files of a folder found by their name without extension, letter case ignored (the skin's
// "bg" picture may be "bg.png", "BG.gif", ...).
#include <filesystem>
#include <string>

namespace vorn::platform {

// The name without its extension (from the last "."), as the launcher's base-name rules use it.
std::string baseNameWithoutExtension(const std::string& fileName);

// Deletes every file directly in `folder` whose name without extension equals `baseName`
// ignoring letter case, except the file named `keep` (when given). Failures are ignored.
void deleteFilesByBaseName(const std::filesystem::path& folder, const std::string& baseName,
                           const std::string& keep = {});

// The extension (with its ".") of the first file directly in `folder` whose name without
// extension equals `baseName` ignoring letter case; empty when there is none.
std::string findExtensionByBaseName(const std::filesystem::path& folder, const std::string& baseName);

// The name of that first file itself; empty when there is none.
std::string findFileByBaseName(const std::filesystem::path& folder, const std::string& baseName);

}  // namespace vorn::platform
