#pragma once
// The launcher's own archive format ".vorn": one zlib stream over a sequence of entries
// (name length: int32 LE, name: code-page bytes with "\" separators, content length: int64 LE,
// content bytes).
#include <filesystem>
#include <string>

namespace vorn {

class TCompact {
public:
    // Unpacks InputFile below OutputDir, creating folders and replacing files. True when the end
    // of the data was reached without error; never raises. Content streams through one
    // 4096-byte buffer. An entry with an empty name, an absolute name or one that climbs out of
    // OutputDir, or whose content ends before its declared length, makes the answer false
    // without writing that entry; entries written before stay.
    static bool ExtrairArquivosDeVORN(const std::string& InputFile, const std::string& OutputDir);

    // Writes a ".vorn" archive of every regular file below `folder` (names relative to it, "\"
    // separators, code-page names, sorted), streaming. Raises on failure.
    static void PackFolder(const std::filesystem::path& folder, const std::filesystem::path& archive);
};

}  // namespace vorn
