/*
 * Follows an archive's header to its table record to find where the described data ends, giving 0
 * when a check or read fails.
 */
#include "game/GrfArchive.h"

#include <cstring>
#include <fstream>

namespace vorn::game {

namespace {

constexpr uint64_t kHeaderSize = 46;

// Reads little-endian whatever the host's order; the 64-bit result keeps the sums below from
// wrapping.
uint64_t get32(const unsigned char* p) {
    return static_cast<uint64_t>(p[0]) | (static_cast<uint64_t>(p[1]) << 8) | (static_cast<uint64_t>(p[2]) << 16) |
           (static_cast<uint64_t>(p[3]) << 24);
}

}  // namespace

uint64_t grfDescribedEnd(const std::filesystem::path& archive) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(archive, ec);
    if (ec || size < kHeaderSize) return 0;
    std::ifstream in(archive, std::ios::binary);
    unsigned char header[kHeaderSize];
    // The 16 bytes compared include the literal's closing zero.
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header)) || std::memcmp(header, "Master of Magic", 16) != 0)
        return 0;
    // An offset of 1000 puts the record at 1046; a length of 500 then ends it at 1554.
    const uint64_t table = kHeaderSize + get32(header + 30);
    unsigned char record[8];
    if (table + sizeof(record) > size) return 0;
    in.seekg(static_cast<std::streamoff>(table));
    if (!in.read(reinterpret_cast<char*>(record), sizeof(record))) return 0;
    const uint64_t end = table + sizeof(record) + get32(record);
    return end <= size ? end : 0;
}

bool isReadableGrf(const std::filesystem::path& archive) { return grfDescribedEnd(archive) > 0; }

}  // namespace vorn::game
