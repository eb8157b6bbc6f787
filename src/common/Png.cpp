/*
 * Builds a complete PNG file in memory from ARGB pixels. The pixels are first laid out as
 * unfiltered RGB rows, then compressed by zlib into a single stream, and finally wrapped in chunks
 * behind the file signature. The chunk order is fixed: the header must come first and the end
 * marker last.
 */
#include "common/Png.h"

#include <zlib.h>

#include "common/Error.h"

namespace vorn {

namespace {

void put32(std::string& out, uint32_t v) {
    // PNG numbers are big-endian, so the top byte goes first: 258 becomes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the CRC below also covers the four type letters.
    put32(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    put32(out, static_cast<uint32_t>(
                   crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<uint32_t>& argb) {
    // Widened before multiplying, so large sizes do not overflow int; the match also keeps the
    // pixel index below in range.
    if (width <= 0 || height <= 0 || argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw Error("The picture's size does not match its pixels");
    // Each row: filter type 0 (none), then R, G, B per pixel.
    std::string raw;
    // One filter byte plus three per pixel: a picture 2 wide and 1 high takes 7 bytes.
    raw.reserve(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }
    // An upper bound for the compressed size. compress2 reads it as the room available and
    // overwrites it with the size really used, to which the buffer is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw Error("The picture could not be compressed");
    packed.resize(packedSize);

    std::string header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header += '\x08';                // 8 bits per sample
    header += '\x02';                // RGB
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    // The explicit length states the signature's size of eight bytes.
    std::string out("\x89PNG\r\n\x1a\n", 8);
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", packed);
    putChunk(out, "IEND", {});
    return out;
}

}  // namespace vorn
