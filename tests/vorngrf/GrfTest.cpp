#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <thread>

#include "Grf.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "support/Gzip.h"
#include "support/TempInstall.h"

namespace vorngrf {
namespace {

using vorn::test::readBytes;
using vorn::test::runTool;
using vorn::test::TempDir;
using vorn::test::writeBytes;

// The table record: compressed length, uncompressed length, the zlib stream, written here
// without the library's own writer (so a fault in it cannot hide in the fixtures).
std::string writtenTableRecord(const std::vector<Entry>& entries) {
    // The two lengths go in front of the packed table, compressed length first. Tests that damage
    // the record rely on this layout: the uncompressed length starts 4 bytes into it, and the zlib
    // stream runs to the end.
    const std::string table = encodeTable(entries);
    const std::string packed = vorn::test::zlibCompress(table);
    std::string record;
    // Lengths are written byte by byte, lowest first, whatever the machine's own byte order:
    // 0x1234 becomes 34 12 00 00.
    for (uint32_t v : {static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(table.size())})
        for (int i = 0; i < 4; ++i) record += static_cast<char>((v >> (8 * i)) & 0xFF);
    return record + packed;
}

// One entry to put in a test archive. Plain content goes through storeBlock, which also fills in
// the entry's sizes.
struct Item {
    std::string name;
    std::string content;
    uint8_t flags = IsFile;  // with an encryption flag the content is stored as the raw block
};

// Assembles an archive with our own writer pieces: blocks in order, then the table and header.
void makeArchive(const fs::path& path, const std::vector<Item>& items, uint32_t version = kVersion) {
    // Holds the blocks only, without the header, so its size before an append is the offset of the
    // next block.
    std::string data;
    std::vector<Entry> entries;
    for (const auto& item : items) {
        Entry e;
        e.name = item.name;
        std::string block;
        // Encrypted content is not compressed here, so its compressed and aligned sizes are both
        // the raw length. The real size of 999 is an arbitrary marker that matches no block, which
        // lets a test see that a merge carried it over and did not compute it again.
        if (item.flags & (EncryptedWhole | EncryptedHeader)) {
            block = item.content;
            e.compressedSize = e.alignedSize = static_cast<uint32_t>(block.size());
            e.realSize = 999;
            e.flags = item.flags;
        } else {
            block = storeBlock(item.content, e);
        }
        // Must be taken before the block is appended. With a first block of 16 bytes, the first
        // entry gets offset 0 and the second gets 16.
        e.offset = static_cast<uint32_t>(data.size());
        data += block;
        entries.push_back(e);
    }
    Header h;
    h.version = version;
    h.tableOffset = static_cast<uint32_t>(data.size());
    // The stored count is 7 higher than the number of entries, so an archive with one entry holds
    // 8. Headers built by hand in the tests below use that 8 for the same reason.
    h.rawCount = static_cast<uint32_t>(entries.size()) + 7;
    writeBytes(path, encodeHeader(h) + data + writtenTableRecord(entries));
}

// Reads each entry's content through the archive's own table. Keys keep the exact spelling of the
// entry name, so lookups are case-sensitive although merging is not, and a name that is absent
// gives an empty string through operator[].
std::map<std::string, std::string> contentsOf(const fs::path& archive) {
    std::map<std::string, std::string> out;
    for (const auto& e : readArchive(archive).entries) out[e.name] = loadContent(archive, e);
    return out;
}

// Google Test builds a new fixture for each test, so names such as main.grf can be used again
// without one test seeing another's files.
class GrfTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path P(const std::string& name) const { return dir.path() / name; }
};

// Names match without regard to case or to the kind of slash: DATA/A.TXT replaces data\a.txt.
// Three old entries and three new ones with two matches give 3 + 3 - 2 = 4.
TEST_F(GrfTest, MergeReplacesByCaseInsensitiveNameAndAddsTheRest) {
    makeArchive(P("main.grf"), {{"data\\a.txt", "A1"}, {"data\\b.txt", "B1"}, {"data\\Sprite.spr", "S1"}});
    makeArchive(P("patch.grf"), {{"DATA/A.TXT", "A2"}, {"data\\sprite.SPR", "S2"}, {"data\\c.txt", "C2"}});
    const std::string before = readBytes(P("main.grf"));
    // Read before the merge, because afterwards the header names the new table and the end of the
    // old one can no longer be found from it.
    const Archive old = readArchive(P("main.grf"));
    merge(P("main.grf"), P("patch.grf"));

    const Archive merged = readArchive(P("main.grf"));
    ASSERT_EQ(merged.entries.size(), 4u);
    EXPECT_EQ(merged.entries[0].name, "DATA/A.TXT") << "a replaced entry takes the update's name and place";
    auto contents = contentsOf(P("main.grf"));
    EXPECT_EQ(contents["DATA/A.TXT"], "A2");
    EXPECT_EQ(contents["data\\b.txt"], "B1");
    EXPECT_EQ(contents["data\\sprite.SPR"], "S2");
    EXPECT_EQ(contents["data\\c.txt"], "C2");
    // The old data and table are still where they were: only appended bytes and the header changed.
    const std::string after = readBytes(P("main.grf"));
    // The header is left out of the comparison since a merge rewrites it. The range runs from the
    // first block to the end of the old table.
    EXPECT_EQ(after.substr(kHeaderSize, old.tableEnd - kHeaderSize),
              before.substr(kHeaderSize, old.tableEnd - kHeaderSize));
}

// Encrypted content is copied without being unpacked. The 16 raw bytes are no zlib stream, so a
// merge that tried to decompress and store them again could not give the same bytes back.
TEST_F(GrfTest, EncryptedBlocksTravelAsStored) {
    makeArchive(P("main.grf"), {{"a.txt", "A"}});
    const std::string raw = "\x01\x02\x03\x04\x05\x06\x07\x08 secret!";
    makeArchive(P("patch.grf"), {{"data\\enc.gat", raw, IsFile | EncryptedWhole}, {"folder", "", 0}});
    merge(P("main.grf"), P("patch.grf"));
    const Archive a = readArchive(P("main.grf"));
    // makeArchive never sets this field itself.
    EXPECT_TRUE(a.header.keyed);
    auto it =
        std::find_if(a.entries.begin(), a.entries.end(), [](const Entry& e) { return e.name == "data\\enc.gat"; });
    ASSERT_NE(it, a.entries.end());
    EXPECT_EQ(it->flags, IsFile | EncryptedWhole);
    EXPECT_EQ(it->realSize, 999u);
    // Looks at the raw file and not at loadContent, since the point is the stored bytes at the
    // entry's new offset.
    EXPECT_EQ(readBytes(P("main.grf")).substr(kHeaderSize + it->offset, raw.size()), raw);
    EXPECT_EQ(a.entries.back().name, "folder") << "folder markers are kept too";
}

TEST_F(GrfTest, MissingMainIsCreatedFromTheUpdate) {
    makeArchive(P("patch.grf"), {{"x.txt", "X"}, {"y.txt", std::string(5000, 'y')}});
    merge(P("custom.grf"), P("patch.grf"));
    auto c = contentsOf(P("custom.grf"));
    EXPECT_EQ(c["x.txt"], "X");
    EXPECT_EQ(c["y.txt"], std::string(5000, 'y'));
}

// A merge has to check both archives before it writes. Each case pairs a bad file with a good one,
// several of them in both directions, and expects a GrfError with a telling message and a main
// archive that is the same byte for byte.
TEST_F(GrfTest, RefusalsLeaveTheMainArchiveUntouched) {
    makeArchive(P("good.grf"), {{"a.txt", "A"}});
    makeArchive(P("v103.grf"), {{"a.txt", "A"}}, 0x103);
    writeBytes(P("text.grf"), "just some text, not an archive at all, long enough for a header");
    // A table that does not decompress.
    std::string badTable = readBytes(P("good.grf"));
    // The table's zlib stream ends the file, and its last 4 bytes are the Adler-32 checksum. One
    // change falls inside that checksum and the other on the last byte before it, so inflating has
    // to fail.
    badTable[badTable.size() - 3] ^= 0x55;
    badTable[badTable.size() - 5] ^= 0x55;
    writeBytes(P("badtable.grf"), badTable);
    // An entry that points far beyond the end of the file.
    Entry e;
    // Called only to fill in believable sizes. The block is thrown away, which leaves the offset
    // as the thing that is wrong.
    storeBlock("A", e);
    e.name = "far.txt";
    e.offset = 1u << 30;
    Header outside;
    outside.rawCount = 8;
    writeBytes(P("outside.grf"), encodeHeader(outside) + writtenTableRecord({e}));
    // Lying sizes in a small file: each would make a reader allocate, or a merge write, gigabytes.
    auto lying = [&](const std::string& name, auto change) {
        Entry x;
        const std::string block = storeBlock("AAAA", x);
        x.name = "lie.txt";
        x.offset = 0;
        // Runs after storeBlock has set the true sizes, so each variant spoils one field and keeps
        // the rest believable.
        change(x);
        Header h;
        h.tableOffset = static_cast<uint32_t>(block.size());
        h.rawCount = 8;
        writeBytes(P(name), encodeHeader(h) + block + writtenTableRecord({x}));
    };
    lying("aligned.grf", [](Entry& x) { x.alignedSize = 0xFFFFFFF0u; });
    lying("shortaligned.grf", [](Entry& x) { x.alignedSize = x.compressedSize - 1; });
    lying("real.grf", [](Entry& x) { x.realSize = 0xFFFFFFF0u; });
    std::string hugeTable = readBytes(P("good.grf"));
    // Absolute position of the table record. Adding 4 skips the compressed length, and the
    // uncompressed length then becomes 0xF0F0F0F0, or 4,042,322,160 bytes.
    const uint32_t tablePos = kHeaderSize + readArchive(P("good.grf")).header.tableOffset;
    for (int i = 0; i < 4; ++i) hugeTable[tablePos + 4 + i] = '\xF0';  // uncompressed length ~4 GiB
    writeBytes(P("hugetable.grf"), hugeTable);
    std::string manyEntries = readBytes(P("good.grf"));
    // The count becomes 0x7F7F7F7F, or 2,139,062,143, while the table still holds one entry.
    for (int i = 0; i < 4; ++i) manyEntries[38 + i] = '\x7F';  // ~2 billion entries announced
    writeBytes(P("manyentries.grf"), manyEntries);
    struct Case {
        const char* main;
        const char* update;
        const char* message;
    } cases[] = {
        {"good.grf", "text.grf", "is not a GRF archive"},
        {"text.grf", "good.grf", "is not a GRF archive"},
        {"good.grf", "v103.grf", "version 0x103"},
        {"v103.grf", "good.grf", "version 0x103"},
        {"good.grf", "badtable.grf", "does not decompress"},
        {"badtable.grf", "good.grf", "does not decompress"},
        {"good.grf", "outside.grf", "points outside the file"},
        {"outside.grf", "good.grf", "points outside the file"},
        {"good.grf", "good.grf", "is the main archive itself"},
        {"good.grf", "aligned.grf", "aligned size that does not fit"},
        {"good.grf", "shortaligned.grf", "aligned size that does not fit"},
        {"aligned.grf", "good.grf", "aligned size that does not fit"},
        {"good.grf", "real.grf", "real size its block cannot hold"},
        {"good.grf", "hugetable.grf", "more than its"},
        {"hugetable.grf", "good.grf", "more than its"},
        {"good.grf", "manyentries.grf", "more entries than the file table holds"},
    };
    for (const auto& c : cases) {
        // Taken again for each case because the main archive differs. good.grf serves many cases,
        // and the comparison at the end of the loop shows that the next one starts from the same
        // bytes.
        const std::string before = readBytes(P(c.main));
        try {
            merge(P(c.main), P(c.update));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.main << " <- " << c.update << " was merged";
        } catch (const GrfError& err) {
            EXPECT_NE(std::string(err.what()).find(c.message), std::string::npos) << err.what();
        }
        EXPECT_EQ(readBytes(P(c.main)), before) << c.main << " <- " << c.update;
    }
    // The same file reached through another path is still the main archive itself.
    fs::create_hard_link(P("good.grf"), P("alias.grf"));
    EXPECT_THROW(merge(P("good.grf"), P("alias.grf")), GrfError);
    std::error_code ec;  // symbolic links need a privilege on Windows
    fs::create_symlink(P("good.grf"), P("link.grf"), ec);
    if (!ec) {
        EXPECT_THROW(merge(P("good.grf"), P("link.grf")), GrfError);
    }
}

// The header is written last, which makes it the switch from old to new. Until then the appended
// blocks and table are bytes that nothing points to, and a second merge can run as if the first
// had not happened.
TEST_F(GrfTest, InterruptedMergeLeavesTheOldArchive) {
    makeArchive(P("main.grf"), {{"a.txt", "A1"}, {"b.txt", "B1"}});
    makeArchive(P("patch.grf"), {{"a.txt", "A2"}, {"n.txt", std::string(100000, 'n')}});
    const auto before = contentsOf(P("main.grf"));
    MergeOptions crash;
    crash.stopBeforeHeader = true;
    merge(P("main.grf"), P("patch.grf"), crash);
    EXPECT_GT(fs::file_size(P("main.grf")), readArchive(P("main.grf")).tableEnd) << "the new data is there";
    EXPECT_EQ(contentsOf(P("main.grf")), before) << "but the header still names the old table";
    merge(P("main.grf"), P("patch.grf"));
    auto after = contentsOf(P("main.grf"));
    EXPECT_EQ(after["a.txt"], "A2");
    EXPECT_EQ(after["n.txt"], std::string(100000, 'n'));
}

// Merging only appends, so the replaced a.txt block and the old table stay in the file until a
// repack. The 200,000 equal letters compress to very little, so the file shrinks only slightly,
// but it must shrink.
TEST_F(GrfTest, RepackDropsUnreachableBlocksAndKeepsEveryEntry) {
    makeArchive(P("main.grf"), {{"a.txt", std::string(200000, 'a')}, {"b.txt", "B"}});
    std::mt19937 rng(1);
    std::string noise(300000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    makeArchive(P("patch.grf"), {{"a.txt", noise}});
    merge(P("main.grf"), P("patch.grf"));
    const auto merged = contentsOf(P("main.grf"));
    const auto bigger = fs::file_size(P("main.grf"));
    repack(P("main.grf"));
    EXPECT_EQ(contentsOf(P("main.grf")), merged);
    EXPECT_LT(fs::file_size(P("main.grf")), bigger);
}

// A merge that fails at any step, also after its new header was written (a failed flush of the
// header), leaves the archive exactly as it was: never a header that points past a cut.
TEST_F(GrfTest, AMergeThatFailsAtAnyStepLeavesTheArchiveAsItWas) {
    for (const MergeStep failing : {MergeStep::BlocksDurable, MergeStep::HeaderWritten}) {
        makeArchive(P("main.grf"), {{"a.txt", "A1"}, {"b.txt", "B1"}});
        const std::string before = readBytes(P("main.grf"));
        makeArchive(P("patch.grf"), {{"a.txt", std::string(5000, 'n')}, {"c.txt", "C2"}});
        MergeOptions options;
        options.checkpoint = [failing](MergeStep step) {
            if (step == failing) throw GrfError("Cannot flush main.grf: Input/output error");
        };
        EXPECT_THROW(merge(P("main.grf"), P("patch.grf"), options), GrfError);
        EXPECT_EQ(readBytes(P("main.grf")), before) << static_cast<int>(failing);
        EXPECT_EQ(contentsOf(P("main.grf")), (std::map<std::string, std::string>{{"a.txt", "A1"}, {"b.txt", "B1"}}));
        // The next merge goes through.
        merge(P("main.grf"), P("patch.grf"));
        EXPECT_EQ(contentsOf(P("main.grf")).at("c.txt"), "C2");
    }
}

// Several updates merged in one pass leave the entries that merging them one after the other
// leaves, with one table written: the archive grows by the blocks that stay reachable and that
// one table. Into a missing archive too.
TEST_F(GrfTest, UpdatesMergedInOnePassEndAsMergedOneByOne) {
    const std::vector<std::vector<Item>> patches = {
        {{"data\\a.txt", std::string(3000, '1')}, {"data\\new1.txt", "N1"}},
        {{"DATA/A.TXT", std::string(3000, '2')}, {"data\\b.txt", "B2"}},
        {{"data\\a.txt", "A3"}, {"data\\new2.txt", "N2"}, {"folder", "", 0}},
    };
    std::vector<fs::path> updates;
    for (size_t k = 0; k < patches.size(); ++k) {
        updates.push_back(P("patch" + std::to_string(k) + ".grf"));
        makeArchive(updates.back(), patches[k]);
    }
    const std::vector<Item> main = {{"data\\a.txt", "A0"}, {"data\\b.txt", "B0"}, {"data\\c.txt", "C0"}};
    makeArchive(P("one.grf"), main);
    makeArchive(P("many.grf"), main);
    for (const auto& u : updates) merge(P("one.grf"), u);
    const uint64_t before = fs::file_size(P("many.grf"));
    mergeMany(P("many.grf"), updates);

    const Archive one = readArchive(P("one.grf")), many = readArchive(P("many.grf"));
    auto names = [](const Archive& a) {
        std::vector<std::string> out;
        for (const auto& e : a.entries) out.push_back(e.name);
        return out;
    };
    EXPECT_EQ(names(many), names(one)) << "the same names in the same places";
    EXPECT_EQ(contentsOf(P("many.grf")), contentsOf(P("one.grf")));
    EXPECT_EQ(contentsOf(P("many.grf")).at("data\\a.txt"), "A3");
    // Grown by the reachable new blocks and one table: the replaced 3000-byte blocks were never
    // written, and no table of an intermediate state.
    uint64_t reachable = 0;
    for (const auto& e : many.entries)
        if ((e.flags & IsFile) && kHeaderSize + e.offset >= before) reachable += e.alignedSize;
    EXPECT_EQ(fs::file_size(P("many.grf")),
              before + reachable + (many.tableEnd - kHeaderSize - many.header.tableOffset));
    EXPECT_LT(fs::file_size(P("many.grf")), fs::file_size(P("one.grf")));

    mergeMany(P("fresh.grf"), updates);
    EXPECT_EQ(contentsOf(P("fresh.grf")).at("data\\a.txt"), "A3");
    EXPECT_EQ(contentsOf(P("fresh.grf")).size(), 5u);
}

// A pass with one update that cannot be merged, or that fails at any step, merges none of them:
// the archive stays byte for byte as it was, and the refused update is named by its place.
TEST_F(GrfTest, AOnePassMergeThatFailsLeavesTheArchiveAsItWas) {
    makeArchive(P("main.grf"), {{"a.txt", "A1"}, {"b.txt", "B1"}});
    const std::string before = readBytes(P("main.grf"));
    makeArchive(P("p0.grf"), {{"a.txt", std::string(5000, 'n')}});
    makeArchive(P("p2.grf"), {{"c.txt", "C"}});
    writeBytes(P("p1.grf"), "not an archive, but long enough to hold a GRF header's 46 bytes");
    try {
        mergeMany(P("main.grf"), {P("p0.grf"), P("p1.grf"), P("p2.grf")});
        ADD_FAILURE() << "merged";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.index(), 1u);
        EXPECT_NE(std::string(e.what()).find("is not a GRF archive"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readBytes(P("main.grf")), before);
    EXPECT_FALSE(fs::exists(P("missing.grf")));
    EXPECT_THROW(mergeMany(P("missing.grf"), {P("p0.grf"), P("p1.grf")}), UpdateError);
    EXPECT_FALSE(fs::exists(P("missing.grf"))) << "nothing is created either";
    for (const MergeStep failing : {MergeStep::BlocksDurable, MergeStep::HeaderWritten}) {
        MergeOptions options;
        options.checkpoint = [failing](MergeStep step) {
            if (step == failing) throw GrfError("Cannot flush main.grf: Input/output error");
        };
        EXPECT_THROW(mergeMany(P("main.grf"), {P("p0.grf"), P("p2.grf")}, options), GrfError);
        EXPECT_EQ(readBytes(P("main.grf")), before) << static_cast<int>(failing);
    }
}

// A repack replaces the archive by a new file while it holds the merge lock; a merge that waited
// for the lock merges into the new file, never into the one the repack replaced.
TEST_F(GrfTest, ARepackAndAMergeOneAfterTheOtherKeepBoth) {
    for (int round = 0; round < 6; ++round) {
        makeArchive(P("main.grf"), {{"a.txt", "A1"}, {"b.txt", "B1"}});
        makeArchive(P("patch.grf"), {{"a.txt", "A2"}});
        merge(P("main.grf"), P("patch.grf"));  // leaves A1's block unreachable
        makeArchive(P("late.grf"), {{"late.txt", "LATE"}});
        // A failure in either is a failure of the test, not the end of the test program.
        std::string repackFailure, mergeFailure;
        std::thread repacking([&] {
            try {
                repack(P("main.grf"));
            } catch (const std::exception& e) {
                repackFailure = e.what();
            }
        });
        std::thread merging([&] {
            try {
                merge(P("main.grf"), P("late.grf"));
            } catch (const std::exception& e) {
                mergeFailure = e.what();
            }
        });
        repacking.join();
        merging.join();
        EXPECT_EQ(repackFailure, "") << "round " << round;
        EXPECT_EQ(mergeFailure, "") << "round " << round;
        EXPECT_EQ(contentsOf(P("main.grf")),
                  (std::map<std::string, std::string>{{"a.txt", "A2"}, {"b.txt", "B1"}, {"late.txt", "LATE"}}))
            << "round " << round;
    }
}

TEST_F(GrfTest, SpaceUseCountsWhatMergesLeftUnreachable) {
    makeArchive(P("main.grf"), {{"a.txt", std::string(4000, 'a')}, {"b.txt", "B"}});
    const SpaceUse fresh = spaceUse(readArchive(P("main.grf")));
    EXPECT_EQ(fresh.unreachable, 0u);
    makeArchive(P("patch.grf"), {{"a.txt", "small"}});
    merge(P("main.grf"), P("patch.grf"));
    const SpaceUse merged = spaceUse(readArchive(P("main.grf")));
    EXPECT_GT(merged.unreachable, fresh.live / 2) << "the old block of a.txt and the old table";
    repack(P("main.grf"));
    EXPECT_EQ(spaceUse(readArchive(P("main.grf"))).unreachable, 0u);
}

TEST_F(GrfTest, LibraryReportsProgressWhileMerging) {
    vorn::platform::DynamicLibrary lib(VORN_TEST_GRF_LIB);
    ASSERT_TRUE(lib.loaded());
    auto merge = reinterpret_cast<int32_t (*)(const char*, const char*)>(lib.symbol("grf_merge"));
    auto progress = reinterpret_cast<int32_t (*)()>(lib.symbol("get_progress"));
    ASSERT_TRUE(merge && progress);
    // The library takes paths as the system's 8-bit text.
    auto text = [](const fs::path& p) { return vorn::platform::companionPathBytes(p); };

    makeArchive(P("main.grf"), {{"a.txt", "A"}});
    std::mt19937 rng(2);
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) {
        std::string noise(1 << 20, '\0');
        for (auto& c : noise) c = static_cast<char>(rng());
        items.push_back({"big" + std::to_string(i), noise});
    }
    makeArchive(P("patch.grf"), items);
    std::vector<int> samples;
    std::atomic<bool> done{false};
    int32_t result = 1;
    std::thread worker([&] {
        result = merge(text(P("main.grf")).c_str(), text(P("patch.grf")).c_str());
        done = true;
    });
    while (!done) {
        samples.push_back(progress());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(progress(), 100);
    EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    EXPECT_EQ(contentsOf(P("main.grf")).size(), 41u);
    EXPECT_LT(merge(text(P("main.grf")).c_str(), text(P("missing.grf")).c_str()), 0);

    // Several in one pass; a refused one is named by its place (-2 - K).
    auto mergeMany =
        reinterpret_cast<int32_t (*)(const char*, const char* const*, int32_t)>(lib.symbol("grf_merge_many"));
    ASSERT_TRUE(mergeMany);
    makeArchive(P("p1.grf"), {{"a.txt", "A1"}});
    makeArchive(P("p2.grf"), {{"a.txt", "A2"}, {"z.txt", "Z"}});
    const std::string mainText = text(P("main.grf")), p1 = text(P("p1.grf")), p2 = text(P("p2.grf")),
                      missing = text(P("missing.grf"));
    const std::vector<const char*> refused = {p1.c_str(), missing.c_str(), p2.c_str()};
    EXPECT_EQ(mergeMany(mainText.c_str(), refused.data(), 3), -3);
    EXPECT_EQ(contentsOf(P("main.grf")).at("a.txt"), "A");
    const std::vector<const char*> both = {p1.c_str(), p2.c_str()};
    EXPECT_EQ(mergeMany(mainText.c_str(), both.data(), 2), 0);
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(contentsOf(P("main.grf")).at("a.txt"), "A2");
    EXPECT_EQ(contentsOf(P("main.grf")).size(), 42u);
}

TEST_F(GrfTest, ToolProgramCommands) {
    using vorn::test::runProgram;
    writeBytes(P("src/data/a.txt"), "alpha");
    writeBytes(P("src/data/sub/b.bin"), std::string(3000, 'b'));
    ASSERT_EQ(runProgram(VORN_TEST_GRF_TOOL, {"-pack", P("src").string(), P("main.grf").string()}).status, 0);
    auto list = runProgram(VORN_TEST_GRF_TOOL, {"-list", P("main.grf").string()});
    ASSERT_EQ(list.status, 0);
    std::erase(list.out, '\r');  // Windows consoles end lines with CR LF
    EXPECT_NE(list.out.find("data\\a.txt\t5\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("data\\sub\\b.bin\t3000\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\t0x01\n"), std::string::npos);

    makeArchive(P("patch.grf"), {{"data\\A.TXT", "beta"}});
    ASSERT_EQ(runProgram(VORN_TEST_GRF_TOOL, {"-merge", P("main.grf").string(), P("patch.grf").string()}).status, 0);
    ASSERT_EQ(runProgram(VORN_TEST_GRF_TOOL, {"-repack", P("main.grf").string()}).status, 0);
    ASSERT_EQ(runProgram(VORN_TEST_GRF_TOOL, {"-extract", P("main.grf").string(), P("out").string()}).status, 0);
    EXPECT_EQ(readBytes(P("out/data/A.TXT")), "beta");
    EXPECT_EQ(readBytes(P("out/data/sub/b.bin")), std::string(3000, 'b'));

    makeArchive(P("patch2.grf"), {{"data\\A.TXT", "gamma"}, {"data\\c.txt", "C"}});
    ASSERT_EQ(runProgram(VORN_TEST_GRF_TOOL,
                         {"-merge", P("main.grf").string(), P("patch.grf").string(), P("patch2.grf").string()})
                  .status,
              0);
    EXPECT_EQ(contentsOf(P("main.grf")).at("data\\A.TXT"), "gamma");
    EXPECT_EQ(contentsOf(P("main.grf")).at("data\\c.txt"), "C");

    auto bad = runProgram(VORN_TEST_GRF_TOOL, {"-merge", P("main.grf").string(), P("src/data/a.txt").string()});
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("is not a GRF archive"), std::string::npos) << bad.err;
    EXPECT_EQ(runProgram(VORN_TEST_GRF_TOOL, {"-bogus"}).status, 2);
}

// Entry names are written in the client's code page (949 by default), as the client looks them
// up, and read back from it; a name the code page cannot write refuses the pack, naming the file,
// and another code page can be chosen.
TEST_F(GrfTest, NamesAreWrittenInTheClientsCodePage) {
    using vorn::test::runProgram;
    const fs::path korean =
        P("src") / vorn::platform::pathFromText("data/\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0.txt");  // 데이터
    writeBytes(korean, "korean");
    pack(P("src"), P("main.grf"));
    ASSERT_EQ(readArchive(P("main.grf")).entries.size(), 1u);
    EXPECT_EQ(readArchive(P("main.grf")).entries[0].name, "data\\\xB5\xA5\xC0\xCC\xC5\xCD.txt") << "CP949 bytes";
    EXPECT_TRUE(extractAll(P("main.grf"), P("out")).empty());
    EXPECT_EQ(readBytes(P("out") / vorn::platform::pathFromText("data/\xEB\x8D\xB0\xEC\x9D\xB4\xED\x84\xB0.txt")),
              "korean");

    const fs::path accented = P("latin") / vorn::platform::pathFromText("A\xC3\xA7\xC3\xA3o.txt");  // Ação
    writeBytes(accented, "latin");
    const auto refused = runProgram(VORN_TEST_GRF_TOOL, {"-pack", P("latin").string(), P("latin.grf").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot write"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(P("latin.grf")));
    const auto chosen =
        runProgram(VORN_TEST_GRF_TOOL, {"-pack", P("latin").string(), P("latin.grf").string(), "--codepage", "1252"});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(readArchive(P("latin.grf")).entries[0].name, "A\xE7\xE3o.txt");
}

}  // namespace
}  // namespace vorngrf
