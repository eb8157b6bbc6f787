// Merging a 20 MiB patch into a 64 MiB and into a 2 GiB main archive, against copying the
// patch's bytes and writing the table (each made durable). Usage: grf_merge_bench [ROUNDS]
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "BenchSupport.h"
#include "Grf.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Appends `v` low byte first whatever the host's byte order: 0x00000102 goes out as 02 01 00 00.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An archive of `count` entries of `size` bytes each (incompressible content, stored as zlib
// blocks).
void makeArchive(const fs::path& path, int count, const std::string& prefix, uint32_t seed,
                 size_t entryBytes = 1 << 20) {
    // The fixed seed makes the same bytes on each run, so runs stay comparable; different seeds
    // give the mains and the patch different contents.
    std::mt19937 rng(seed);
    std::string content(entryBytes, '\0');
    for (auto& c : content) c = static_cast<char>(rng());
    vorngrf::Entry proto;
    // One block is built once and written for each entry, so making 2 GiB costs a single pass of
    // compression. The entries start as copies of `proto` and differ only in name and offset.
    const std::string block = vorngrf::storeBlock(content, proto);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    vorngrf::Header h;
    // A placeholder that reserves the header's room, since the table's offset is known only after
    // the blocks are written. The final header overwrites it and so must encode to the same
    // length.
    std::string header = vorngrf::encodeHeader(h);
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<vorngrf::Entry> entries;
    uint64_t offset = 0;
    for (int i = 0; i < count; ++i) {
        vorngrf::Entry e = proto;
        e.name = prefix + "\\file" + std::to_string(i) + ".bin";
        // Offsets count from the end of the header, so the first entry is at 0. The field has 32
        // bits, which limits the blocks to 4 GiB in total; 2048 entries of about 1 MiB reach
        // roughly half of that.
        e.offset = static_cast<uint32_t>(offset);
        std::fwrite(block.data(), 1, block.size(), f);
        offset += block.size();
        entries.push_back(e);
    }
    const std::string table = vorngrf::encodeTable(entries);
    uLongf size = compressBound(table.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(table.data()),
              table.size(), 6);
    // compressBound gave the worst case; compress2 has put the real length in `size`, and the
    // slack must go before the length is recorded.
    packed.resize(size);
    std::string record;
    // The table is preceded by two 32-bit lengths, packed first and then unpacked.
    put32(record, static_cast<uint32_t>(packed.size()));
    put32(record, static_cast<uint32_t>(table.size()));
    std::fwrite(record.data(), 1, record.size(), f);
    std::fwrite(packed.data(), 1, packed.size(), f);
    // `offset` now points just past the last block, where the table's two lengths begin, again
    // counted from the end of the header.
    h.tableOffset = static_cast<uint32_t>(offset);
    h.rawCount = static_cast<uint32_t>(count) + 7;
    header = vorngrf::encodeHeader(h);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
}

// The floor: copy the patch's stored bytes into a file and write a table of the merged size,
// made durable the same way.
double copyFloor(const fs::path& patch, const fs::path& scratch, size_t tableBytes) {
    // The clock starts before the patch's table is read, so the floor includes that parsing too.
    const auto start = Clock::now();
    const vorngrf::Archive a = vorngrf::readArchive(patch);
    int in = ::open(patch.c_str(), O_RDONLY);
    // Truncating makes each round write into an empty file instead of over the last round's
    // blocks.
    int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    uint64_t pos = 0;
    for (const auto& e : a.entries) {
        // The kernel's own file-to-file copy: the fastest way to copy the bytes.
        loff_t from = vorngrf::kHeaderSize + e.offset, to = static_cast<loff_t>(pos);
        size_t left = e.alignedSize;
        while (left > 0) {
            // The call may copy less than asked. It advances `from` and `to` itself, so only
            // `left` has to be kept here.
            ssize_t n = ::copy_file_range(in, &from, out, &to, left, 0);
            if (n <= 0) break;
            left -= static_cast<size_t>(n);
        }
        // The blocks land back to back from position 0, and `pos` ends where the table goes.
        pos += e.alignedSize;
    }
    std::string table(tableBytes, 'x');
    ::pwrite(out, table.data(), table.size(), static_cast<off_t>(pos));
    ::fdatasync(out);
    ::pwrite(out, table.data(), 46, 0);
    ::fdatasync(out);
    ::close(in);
    ::close(out);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const char* base = std::getenv("BENCH_DIR");
    const fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / "vorn-grf-bench";
    // Only the subdirectory is deleted, never BENCH_DIR itself. Pointing that variable at another
    // disk moves the whole measurement there.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::printf("making archives (64 MiB, 2 GiB main; 20 MiB patch)...\n");
    makeArchive(dir / "small.grf", 64, "data", 1);
    makeArchive(dir / "large.grf", 2048, "data", 2);
    makeArchive(dir / "patch.grf", 20, "data", 3);  // replaces 20 entries of each main

    // `merge` and `floor` gain one value each per round; `tableBytes` is simply overwritten.
    struct Result {
        const char* name;
        fs::path main;
        std::vector<double> merge, floor;
        size_t tableBytes = 0;
    };
    std::vector<Result> results = {{"64 MiB main", dir / "small.grf", {}, {}, 0},
                                   {"2 GiB main", dir / "large.grf", {}, {}, 0}};
    // The mains are not rebuilt between rounds: each merge works on the archive that the round
    // before left.
    for (int r = 0; r < rounds; ++r) {
        for (auto& res : results) {
            const auto entries = vorngrf::readArchive(res.main).entries;
            // The size of the unpacked table, taken before the clock starts so that reading the
            // archive here does not count as merging.
            res.tableBytes = vorngrf::encodeTable(entries).size();
            const auto start = Clock::now();
            vorngrf::merge(res.main, dir / "patch.grf");
            res.merge.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // The floor runs right after its merge, so both meet the machine in a similar state.
            res.floor.push_back(copyFloor(dir / "patch.grf", dir / "scratch.bin", res.tableBytes));
        }
    }
    std::printf("merging a 20 MiB patch, %d rounds (median seconds)\n", rounds);
    for (auto& res : results)
        std::printf("  %-12s merge %.3f s   copy+table floor %.3f s   ratio %.2f   (table %zu bytes)\n", res.name,
                    vorn::bench::median(res.merge), vorn::bench::median(res.floor),
                    vorn::bench::median(res.merge) / vorn::bench::median(res.floor), res.tableBytes);

    // A real game's main archive holds 100,000 to 400,000 entries: one small update merged into
    // 100,000 entries, against copying its bytes and making them durable.
    makeArchive(dir / "many.grf", 100000, "data", 4, 64);
    // Its single entry has the name of the main's first one, data\file0.bin, so the update
    // replaces an entry and the count stays at 100,000.
    makeArchive(dir / "small-patch.grf", 1, "data", 5, 4096);
    std::vector<double> manyMerge, manyFloor;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        vorngrf::merge(dir / "many.grf", dir / "small-patch.grf");
        manyMerge.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        manyFloor.push_back(copyFloor(dir / "small-patch.grf", dir / "scratch.bin", 0));
    }
    // The table's own floor: inflating the stored table and deflating it again at the level
    // merges write it, with zlib alone.
    const std::string tableBytes = vorngrf::encodeTable(vorngrf::readArchive(dir / "many.grf").entries);
    std::vector<double> zlibFloor;
    for (int r = 0; r < rounds; ++r) {
        uLongf packedSize = compressBound(tableBytes.size());
        std::string packed(packedSize, '\0');
        // Preparation, outside the timed part: it makes the packed table that the timed part
        // inflates. `packed` keeps its full bound, and `packedSize` holds the length in use.
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(tableBytes.data()), tableBytes.size(), 1);
        const auto start = Clock::now();
        std::string table(tableBytes.size(), '\0');
        // In and out parameter: the buffer's capacity before the call, the inflated length after
        // it.
        uLongf tableSize = table.size();
        uncompress(reinterpret_cast<Bytef*>(table.data()), &tableSize, reinterpret_cast<const Bytef*>(packed.data()),
                   packedSize);
        uLongf againSize = compressBound(table.size());
        std::string again(againSize, '\0');
        compress2(reinterpret_cast<Bytef*>(again.data()), &againSize, reinterpret_cast<const Bytef*>(table.data()),
                  table.size(), 1);
        zlibFloor.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double merged = vorn::bench::median(manyMerge), copy = vorn::bench::median(manyFloor),
                 zlib = vorn::bench::median(zlibFloor);
    std::printf("merging a 4 KiB update into 100,000 entries, %d rounds (median seconds)\n", rounds);
    // With a merge of 0.06 s, a copy floor of 0.01 s and 0.04 s of zlib, this line shows a ratio
    // of 6.0 and the next one 0.06 / 0.05 = 1.20, which leaves the table's unavoidable work out of
    // the comparison.
    std::printf("  merge %.4f s   copy floor %.4f s   ratio %.1f   (archive %.1f MiB after)\n", merged, copy,
                merged / copy, static_cast<double>(fs::file_size(dir / "many.grf")) / (1 << 20));
    std::printf("  the table alone with zlib (inflate + deflate of %.1f MiB) %.4f s; merge / (copy + zlib) %.2f\n",
                static_cast<double>(tableBytes.size()) / (1 << 20), zlib, merged / (copy + zlib));
    // Setting BENCH_KEEP to any value, even an empty one, keeps the archives, until the next run
    // clears the directory at its start.
    if (!std::getenv("BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
