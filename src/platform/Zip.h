#pragma once
// Unpacking ZIP archives that arrive from the server.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::platform {

// Unpacks every entry of the zip archive into `folder` and deletes the archive. An entry whose
// name is absolute, climbs out of `folder` or is a symbolic link ends the extraction. Returns
// true when every entry was written; on failure the archive is deleted all the same and entries
// written before the failure stay.
bool extractZipAndDelete(const std::filesystem::path& zipFile, const std::filesystem::path& folder);

// The content of the first entry of the zip archive whose name starts with `prefix` and ends
// with `suffix`; nothing when the archive cannot be read, holds no such entry, or the entry is
// larger than `maxBytes`.
std::optional<std::string> readZipEntry(const std::filesystem::path& zipFile, const std::string& prefix,
                                        const std::string& suffix, size_t maxBytes);

}  // namespace vorn::platform
