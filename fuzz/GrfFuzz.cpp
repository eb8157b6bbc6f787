// GRF archives and their tables: reading, listing, unpacking, and merging in both directions.
// A merge that refuses leaves the main archive byte for byte; one that succeeds leaves a
// readable archive.
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "Grf.h"

namespace {

// A file that cannot be opened reads as an empty string, not as an error.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A small valid archive of two files.
const std::string& goodArchive() {
    // Packed once and kept in memory, so later inputs pay nothing for it. The folder and archive
    // are named "input-..." because checkAndReset aborts on other names outside the program
    // folder.
    static const std::string bytes = [] {
        auto& scratch = vorn::fuzz::Scratch::get();
        const auto folder = scratch.root() / "input-good";
        std::filesystem::create_directories(folder / "data");
        writeAll(folder / "data" / "a.txt", "first file");
        writeAll(folder / "data" / "b.txt", std::string(300, 'b'));
        const auto archive = scratch.root() / "input-good.grf";
        vorngrf::pack(folder, archive);
        return readAll(archive);
    }();
    return bytes;
}

// Merges `update` into `main` and accepts two outcomes: a GrfError with the main archive
// unchanged, or an archive that can be read again. Any other exception escapes and ends the
// harness.
void mergeChecked(const std::filesystem::path& main, const std::filesystem::path& update) {
    const std::string before = readAll(main);
    try {
        vorngrf::merge(main, update);
    } catch (const vorngrf::GrfError&) {
        vorn::fuzz::check(readAll(main) == before, "a refused merge changed the main archive");
        return;
    }
    (void)vorngrf::readArchive(main);  // raises (and so crashes the harness) when left unreadable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    auto& scratch = fuzz::Scratch::get();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto input = scratch.input("archive.grf", bytes);
    try {
        const auto archive = vorngrf::readArchive(input);
        for (const auto& e : archive.entries) {
            // Only unencrypted file entries are loaded singly. Each has its own try block, so one
            // damaged entry does not keep the later ones from being explored.
            if ((e.flags & vorngrf::IsFile) && !(e.flags & (vorngrf::EncryptedWhole | vorngrf::EncryptedHeader))) {
                try {
                    (void)vorngrf::loadContent(input, e);
                } catch (const vorngrf::GrfError&) {
                }
            }
        }
        (void)vorngrf::extractAll(input, scratch.program());
    } catch (const vorngrf::GrfError&) {
    }
    // Catches anything extractAll wrote outside the program folder, then empties that folder so
    // the merges start without extracted files. The input archive lies outside it and survives for
    // the first merge.
    scratch.checkAndReset();

    const auto main = scratch.program() / "data.grf";
    writeAll(main, goodArchive());
    // First direction: the fuzzed bytes are the update and the valid archive is the target.
    mergeChecked(main, input);
    // Second direction: the fuzzed bytes replace the main archive, so a damaged target meets a
    // valid update. The valid one gets its own file name.
    writeAll(main, bytes);
    const auto good = scratch.input("update.grf", goodArchive());
    mergeChecked(main, good);
    scratch.checkAndReset();
    return 0;
}
