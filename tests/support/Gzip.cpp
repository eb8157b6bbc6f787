/*
 * Compresses a whole string in one go; the two public functions differ only in the window bits,
 * which choose the wrapper.
 */
#include "support/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace vorn::test {

namespace {

std::string deflate(const std::string& data, int windowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized for the worst case, because the single Z_FINISH call has to end the stream.
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // This is zlib's own function, found through the type of its first argument.
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Adding 16 to the window bits makes zlib write a gzip header and trailer.
std::string gzipCompress(const std::string& data) { return deflate(data, 15 + 16); }
std::string zlibCompress(const std::string& data) { return deflate(data, 15); }

}  // namespace vorn::test
