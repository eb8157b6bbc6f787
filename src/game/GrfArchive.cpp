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

GrfExtent grfExtent(const std::filesystem::path& archive) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(archive, ec);
    if (ec || size < kHeaderSize) return {};
    std::ifstream in(archive, std::ios::binary);
    unsigned char header[kHeaderSize];
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header)) || std::memcmp(header, "Master of Magic", 16) != 0)
        return {};
    const uint64_t tableOffset = get32(header + 30);
    const uint64_t table = kHeaderSize + tableOffset;
    // Versions 0x101 to 0x103 keep an uncompressed table that runs to the file's end.
    const uint64_t version = get32(header + 42);
    if (version >= 0x101 && version <= 0x103) return table < size ? GrfExtent{tableOffset, size} : GrfExtent{};
    unsigned char record[8];
    if (table + sizeof(record) > size) return {};
    in.seekg(static_cast<std::streamoff>(table));
    if (!in.read(reinterpret_cast<char*>(record), sizeof(record))) return {};
    const uint64_t end = table + sizeof(record) + get32(record);
    if (end > size) return {};
    return {tableOffset, end};
}

uint64_t grfDescribedEnd(const std::filesystem::path& archive) { return grfExtent(archive).describedEnd; }

bool isReadableGrf(const std::filesystem::path& archive) { return grfDescribedEnd(archive) > 0; }

}  // namespace vorn::game
