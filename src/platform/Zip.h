#pragma once
// Unpacking ZIP archives that arrive from the server.
#include <filesystem>

namespace vorn::platform {

// Unpacks every entry of the zip archive into `folder` and deletes the archive. An entry whose
// name is absolute, climbs out of `folder` or is a symbolic link ends the extraction. Returns
// true when every entry was written; on failure the archive is deleted all the same and entries
// written before the failure stay.
bool extractZipAndDelete(const std::filesystem::path& zipFile, const std::filesystem::path& folder);

}  // namespace vorn::platform
