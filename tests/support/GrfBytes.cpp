/*
 * Builds a small archive in memory: a 46-byte header, the payload unchanged, then a table record
 * of two sizes and compressed data.
 */
#include "support/GrfBytes.h"

#include "support/Gzip.h"

namespace vorn::test {

namespace {

// Lowest byte first on any host: 0x200 goes out as 00 02 00 00.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string grfArchive(const std::string& payload) {
    std::string out("Master of Magic\0", 16);
    out += std::string(14, '\0');
    put32(out, static_cast<uint32_t>(payload.size()));  // the table follows the blocks
    put32(out, 0);
    put32(out, 7);
    put32(out, 0x200);
    out += payload;
    const std::string table = zlibCompress("");
    put32(out, static_cast<uint32_t>(table.size()));
    put32(out, 0);
    return out + table;
}

}  // namespace vorn::test
