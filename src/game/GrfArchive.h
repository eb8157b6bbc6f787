#pragma once
// What the launcher itself reads of a GRF archive: its 46-byte header and the length of the
// table record the header points to. Enough to tell a whole archive from a cut copy, and where
// the bytes its header describes end.
#include <cstdint>
#include <filesystem>

namespace vorn::game {

// Where the archive's table starts (bytes after the header; blocks lie before it) and where the
// bytes its header describes end; both 0 when the file is not a GRF archive or is cut short. A
// version 0x101-0x103 archive's table has no length of its own and runs to the file's end.
struct GrfExtent {
    uint64_t tableOffset = 0;
    uint64_t describedEnd = 0;
};
GrfExtent grfExtent(const std::filesystem::path& archive);

// Where the table record the archive's header points to ends (header, table offset, the
// record's 8-byte head and compressed table); 0 when the file is not a GRF archive or is cut
// before that end.
uint64_t grfDescribedEnd(const std::filesystem::path& archive);

// True for a GRF archive whose header and table record lie within the file.
bool isReadableGrf(const std::filesystem::path& archive);

}  // namespace vorn::game
