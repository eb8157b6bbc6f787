#pragma once
// The launcher's own archive format ".vorn": one zlib stream over a sequence of entries
// (name length: int32 LE, name: code-page bytes with "\" separators, content length: int64 LE,
// content bytes).
#include <filesystem>
#include <string>

namespace vorn::update {

class VornArchive {
public:
    // Unpacks archive below folder, creating folders and replacing files. True when the end
    // of the data was reached without error; never raises. Content streams through one
    // 4096-byte buffer. An entry with an empty name, an absolute name or one that climbs out of
    // folder, or whose content ends before its declared length, makes the answer false
    // without writing that entry; entries written before stay.
    static bool extract(const std::string& archive, const std::string& folder);

    // Writes a ".vorn" archive of every regular file below `folder` (names relative to it, "\"
    // separators, code-page names, sorted), streaming. Raises on failure.
    static void pack(const std::filesystem::path& folder, const std::filesystem::path& archive);
};

}  // namespace vorn::update
