// ".vorn" extraction (vorn-tool unpack) against plain zlib inflate writing the same bytes into
// one file, on the same archive. Usage: vorn_extract_bench [SIZE_MIB] [ROUNDS]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;
using namespace vorn::bench;

namespace {

// The baseline: inflates IN into OUT through 256 KiB buffers.
int inflateFile(const char* in, const char* out) {
    std::FILE* fi = std::fopen(in, "rb");
    std::FILE* fo = std::fopen(out, "wb");
    if (!fi || !fo) return 1;
    z_stream zs{};
    inflateInit(&zs);
    std::vector<unsigned char> ibuf(64 * 1024), obuf(256 * 1024);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.avail_in = static_cast<uInt>(std::fread(ibuf.data(), 1, ibuf.size(), fi));
        // The file must last until inflate reports Z_STREAM_END; running out of input before that
        // means a cut archive and gives 1.
        if (zs.avail_in == 0) return 1;
        zs.next_in = ibuf.data();
        do {
            zs.next_out = obuf.data();
            zs.avail_out = static_cast<uInt>(obuf.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return 1;
            // Only the filled part of obuf is written: with avail_out at 62144, that is 262144 -
            // 62144 = 200000 bytes.
            std::fwrite(obuf.data(), 1, obuf.size() - zs.avail_out, fo);
        } while (zs.avail_out == 0);
    }
    inflateEnd(&zs);
    std::fclose(fi);
    // Buffered bytes may reach the disk only at this close, so its result decides the exit status
    // that main checks.
    return std::fclose(fo) == 0 ? 0 : 1;
}

// Writes an archive of `files` entries of `each` bytes; the content compresses about 3:1 like
// game data rather than collapsing to nothing.
void makeArchive(const fs::path& path, int files, size_t each) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    z_stream zs{};
    deflateInit(&zs, 1);
    std::vector<unsigned char> out(1 << 20);
    // Feeds one piece into the single deflate stream that all entries share. It loops until
    // deflate leaves room in `out`, which means the piece is fully consumed, so callers may pass
    // locals that change or vanish right after the call.
    auto put = [&](const void* data, size_t n, int flush) {
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            std::fwrite(out.data(), 1, out.size() - zs.avail_out, f);
        } while (zs.avail_out == 0);
    };
    std::vector<unsigned char> chunk(1 << 20);
    // A fixed seed makes the content the same on every start, so figures from different starts
    // compare like with like.
    uint32_t x = 12345;
    for (int i = 0; i < files; ++i) {
        char name[64];
        const int len = std::snprintf(name, sizeof(name), "data\\part%03d.bin", i);
        // An entry is a 4-byte name length, the name, an 8-byte content length and the content.
        // "data\part000.bin" has 16 characters, so its header takes 4 + 16 + 8 = 28 bytes.
        uint32_t n32 = static_cast<uint32_t>(len);
        put(&n32, 4, Z_NO_FLUSH);
        put(name, static_cast<size_t>(len), Z_NO_FLUSH);
        uint64_t n64 = each;
        put(&n64, 8, Z_NO_FLUSH);
        for (size_t done = 0; done < each; done += chunk.size()) {
            for (auto& b : chunk) {
                // The generator wraps at 32 bits, and four of its bits choose a letter from 'a' to
                // 'p'. From 12345 the first x is 3554416254; shifted by 16 and masked it gives 12,
                // the letter 'm'.
                x = x * 1103515245u + 12345u;
                b = static_cast<unsigned char>((x >> 16) & 0x0F) + 'a';
            }
            // The last piece is cut to what is left: an entry of 1.5 MiB goes out as 1 MiB and
            // then 0.5 MiB.
            put(chunk.data(), std::min(chunk.size(), each - done), Z_NO_FLUSH);
        }
    }
    // Ends the stream with no further input. Without it inflateFile would run out of bytes before
    // Z_STREAM_END and report failure.
    put(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    // The bench starts itself in this mode for the baseline, so both sides are measured as child
    // processes by the same run().
    if (argc == 4 && std::strcmp(argv[1], "--inflate") == 0) return inflateFile(argv[2], argv[3]);
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = fs::temp_directory_path() / "vorn-extract-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Entries are about 16 MiB each: 1024 gives 64 entries of 16 MiB, while 10 gives one entry of
    // 10 MiB because the count never drops below 1.
    const int files = static_cast<int>(std::max<size_t>(1, mib / 16));
    const size_t each = (mib << 20) / static_cast<size_t>(files);
    std::printf("making a %zu MiB archive (%d entries)...\n", mib, files);
    makeArchive(dir / "a.vorn", files, each);
    // Taken from the rounded entry size, not from `mib`: 100 makes 6 entries of 17476266 bytes, 4
    // bytes short of 100 MiB in total.
    const double total = static_cast<double>(each) * files / (1 << 20);

    std::vector<double> ours, zlib;
    long peak = 0;
    for (int r = 0; r < rounds; ++r) {
        // Both outputs go before each round, so no round writes over files left by the one before.
        fs::remove_all(dir / "out");
        fs::remove(dir / "plain.bin");
        RunResult a = run({VORN_BENCH_TOOL, "unpack", (dir / "a.vorn").string(), (dir / "out").string()});
        RunResult b = run({argv[0], "--inflate", (dir / "a.vorn").string(), (dir / "plain.bin").string()});
        if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "a run failed (%d, %d)\n", a.status, b.status);
            return 1;
        }
        ours.push_back(total / a.seconds);
        zlib.push_back(total / b.seconds);
        // Keeps the highest peak of the unpack runs only; the baseline's memory is not reported.
        peak = std::max(peak, a.maxRssKiB);
    }
    fs::remove_all(dir);
    std::printf("extraction of %.0f MiB, %d rounds (median MiB/s)\n", total, rounds);
    std::printf("  vorn-tool unpack    %8.0f MiB/s  peak %.1f MiB\n", median(ours), peak / 1024.0);
    std::printf("  plain zlib inflate  %8.0f MiB/s\n", median(zlib));
    // Both medians are speeds, so a ratio above 1 means unpack was faster: 500 against 400 MiB/s
    // prints 1.25.
    std::printf("  ratio %.2f\n", median(ours) / median(zlib));
    return 0;
}
