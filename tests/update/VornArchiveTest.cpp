#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Files.h"
#include "support/Gzip.h"
#include "support/TempInstall.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The decompressed form of one entry.
std::string Entry(const std::string& name, const std::string& content, int64_t declared = -1) {
    // Four bytes of name length, the name, eight bytes of content size, then the content, with
    // both numbers lowest byte first. Shifting writes that order whatever the byte order of the
    // machine.
    std::string out;
    const uint32_t n = static_cast<uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += name;
    // A negative `declared` means the true size. A larger one makes a record that promises too
    // much: Entry("short.txt", "abc", 10) writes 10 and then only three bytes.
    const uint64_t s = declared < 0 ? content.size() : static_cast<uint64_t>(declared);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((s >> (8 * i)) & 0xFF);
    return out + content;
}

class VornArchiveTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path out() const { return dir.path() / "out"; }
    bool unpack(const std::string& decompressed) {
        test::writeBytes(dir.path() / "a.vorn", test::zlibCompress(decompressed));
        return update::VornArchive::extract(dir.path() / "a.vorn", out()).ok();
    }
    std::string out(const std::string& rel) const { return test::readBytes(out() / rel); }
};

TEST_F(VornArchiveTest, UnpacksTheDocumentedLayout) {
    const std::string layout = Entry("data\\readme.txt", "hello");
    EXPECT_EQ(layout.substr(0, 4), std::string("\x0F\x00\x00\x00", 4));
    ASSERT_TRUE(unpack(layout + Entry("sub\\new\\file.bin", std::string(10000, 'b')) + Entry("empty.txt", "")));
    EXPECT_EQ(out("data/readme.txt"), "hello");
    EXPECT_EQ(out("sub/new/file.bin"), std::string(10000, 'b'));
    EXPECT_TRUE(fs::exists(out() / "empty.txt"));
}

TEST_F(VornArchiveTest, ReplacesFilesAndLaterEntriesWin) {
    test::writeBytes(out() / "x.txt", "a much longer old content");
    test::writeBytes(out() / "zero.txt", "old");
    ASSERT_TRUE(unpack(Entry("x.txt", "first") + Entry("x.txt", "second") + Entry("zero.txt", "")));
    EXPECT_EQ(out("x.txt"), "second");
    EXPECT_EQ(out("zero.txt"), "");
}

TEST_F(VornArchiveTest, EmptyArchiveIsComplete) { EXPECT_TRUE(unpack("")); }

TEST_F(VornArchiveTest, DamagedArchivesAnswerFalse) {
    test::writeBytes(dir.path() / "plain.vorn", "this is not a zlib stream at all");
    EXPECT_FALSE(update::VornArchive::extract(dir.path() / "plain.vorn", out()));
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(update::VornArchive::extract(dir.path() / "missing.vorn", out()));

    const std::string whole = test::zlibCompress(Entry("a.txt", std::string(50000, 'a')));
    test::writeBytes(dir.path() / "cut.vorn", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(update::VornArchive::extract(dir.path() / "cut.vorn", out()));
}

// A bad entry anywhere, or a cut archive, fails the whole archive with nothing of it in place:
// the files already installed keep their content.
TEST_F(VornArchiveTest, AFailedArchiveChangesNoInstalledFile) {
    const std::string cut = test::zlibCompress(Entry("ok.txt", "new") + Entry("big.bin", std::string(50000, 'b')));
    struct Case {
        std::string what;
        std::string data;  // decompressed, unless `raw`
        bool raw = false;
    } cases[] = {
        {"climbs out", Entry("ok.txt", "new") + Entry("..\\escaped.txt", "x") + Entry("z.txt", "2")},
        {"climbs out inside", Entry("ok.txt", "new") + Entry("sub\\..\\..\\escaped.txt", "x")},
        {"absolute", Entry("ok.txt", "new") + Entry("/abs.txt", "x")},
        {"empty name", Entry("ok.txt", "new") + Entry("", "x")},
        {"a folder name", Entry("ok.txt", "new") + Entry("sub\\", "x")},
        {"content cut", Entry("ok.txt", "new") + Entry("short.txt", "abc", 10)},
        {"length cut", Entry("ok.txt", "new") + std::string("\x05\x00", 2)},
        {"zlib stream cut", cut.substr(0, cut.size() / 2), true},
        {"lands in the unpacking folder", Entry("ok.txt", "new") + Entry(".vorn-unpack\\x.txt", "x")},
    };
    for (const auto& c : cases) {
        fs::remove_all(out());
        test::writeBytes(out() / "ok.txt", "installed");
        test::writeBytes(out() / "big.bin", "installed too");
        test::writeBytes(dir.path() / "a.vorn", c.raw ? c.data : test::zlibCompress(c.data));
        EXPECT_FALSE(update::VornArchive::extract(dir.path() / "a.vorn", out())) << c.what;
        EXPECT_EQ(out("ok.txt"), "installed") << c.what;
        EXPECT_EQ(out("big.bin"), "installed too") << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt")) << c.what;
        EXPECT_FALSE(fs::exists(out() / "z.txt")) << c.what;
        EXPECT_FALSE(fs::exists(out() / ".vorn-unpack")) << c.what << ": the unpacking folder goes";
    }
}

TEST_F(VornArchiveTest, TargetsThatCannotTakeAFileFailBeforeAnyFileMoves) {
    // A file where a folder is needed, and a folder where a file is needed.
    test::writeBytes(out() / "blocker", "file");
    fs::create_directories(out() / "dir.txt");
    for (const char* name : {"blocker\\inner.txt", "dir.txt"}) {
        test::writeBytes(out() / "first.txt", "old");
        EXPECT_FALSE(unpack(Entry("first.txt", "1") + Entry(name, "new") + Entry("z.txt", "z"))) << name;
        EXPECT_EQ(out("first.txt"), "old");
        EXPECT_FALSE(fs::exists(out() / "z.txt"));
    }
}

// Into the program folder an archive may not replace one of the launcher's own files: the whole
// archive is refused, nothing changes; the same archive unpacks into another folder.
TEST(VornArchiveOwnFiles, AnArchiveNamingTheLaunchersOwnFilesIsRefusedInTheProgramFolder) {
    test::TempInstall install;
    for (const std::string own : {"vornpatcher", "vorn/vorngrf.so", "vorn/autoupdate", "vorn/vorn.accepted",
                                  "vorn/lang/eng.json", "VORNPATCHER.EXE"}) {
        const auto before = test::snapshotFiles(install.root());
        test::TempDir dir;
        test::writeBytes(dir.path() / "a.vorn", test::zlibCompress(Entry("data/ok.txt", "ok") + Entry(own, "planted")));
        const auto refused = update::VornArchive::extract(dir.path() / "a.vorn", install.root());
        ASSERT_FALSE(refused) << own;
        EXPECT_NE(refused.reason().find("one of the launcher's own files"), std::string::npos) << refused.reason();
        EXPECT_EQ(test::snapshotFiles(install.root()), before) << own;
        EXPECT_TRUE(update::VornArchive::extract(dir.path() / "a.vorn", dir.path() / "elsewhere")) << own;
    }
}

// Unpacked files replace links rather than writing through them.
TEST_F(VornArchiveTest, ALinkInPlaceOfATargetIsReplacedNotFollowed) {
    test::writeBytes(dir.path() / "outside.txt", "keep");
    fs::create_directories(out());
    std::error_code ec;
    fs::create_symlink(dir.path() / "outside.txt", out() / "link.txt", ec);
    if (ec) GTEST_SKIP() << "symbolic links need a privilege here: " << ec.message();
    ASSERT_TRUE(unpack(Entry("link.txt", "new")));
    EXPECT_FALSE(fs::is_symlink(out() / "link.txt"));
    EXPECT_EQ(out("link.txt"), "new");
    EXPECT_EQ(test::readBytes(dir.path() / "outside.txt"), "keep");
}

// A caller's unpacking folder keeps its folders for the next archive; one that has a file where
// an earlier archive left a folder still unpacks, and no file stays behind in it.
TEST_F(VornArchiveTest, AKeptUnpackingFolderServesTheNextArchive) {
    const fs::path staging = dir.path() / "staging" / "unpack";
    test::writeBytes(dir.path() / "a.vorn", test::zlibCompress(Entry("x\\a.txt", "A")));
    test::writeBytes(dir.path() / "b.vorn", test::zlibCompress(Entry("x", "B")));
    ASSERT_TRUE(update::VornArchive::extract(dir.path() / "a.vorn", dir.path() / "one", staging));
    EXPECT_TRUE(fs::is_directory(staging / "x")) << "kept for the next archive";
    ASSERT_TRUE(update::VornArchive::extract(dir.path() / "b.vorn", dir.path() / "two", staging));
    EXPECT_EQ(test::readBytes(dir.path() / "one" / "x" / "a.txt"), "A");
    EXPECT_EQ(test::readBytes(dir.path() / "two" / "x"), "B");
    for (const auto& e : fs::recursive_directory_iterator(staging)) EXPECT_TRUE(e.is_directory()) << e.path();
}

TEST_F(VornArchiveTest, PackRoundTripsAFolder) {
    test::writeBytes(dir.path() / "src/a.txt", "alpha");
    test::writeBytes(dir.path() / "src/deep/b c/ação.bin", std::string(70000, 'x'));
    test::writeBytes(dir.path() / "src/empty", "");
    update::VornArchive::pack(dir.path() / "src", dir.path() / "p.vorn");
    ASSERT_TRUE(update::VornArchive::extract(dir.path() / "p.vorn", out()));
    EXPECT_EQ(out("a.txt"), "alpha");
    EXPECT_EQ(out("deep/b c/ação.bin"), std::string(70000, 'x'));
    EXPECT_TRUE(fs::exists(out() / "empty"));
}

// A swap killed between moving an old file aside and moving its new one in: the old file comes
// back at the next extraction (or the run's start), so no installed file is ever missing.
TEST_F(VornArchiveTest, AFileSetAsideByAKilledSwapComesBack) {
    test::writeBytes(out() / "data" / "kept.txt", "installed");
    test::writeBytes(out() / "data" / "swapped.txt", "new");
    const fs::path staging = dir.path() / "staging" / "unpack";
    // What the kill left: one file aside whose place is empty, one aside whose new one is in.
    test::writeBytes(dir.path() / "staging" / "unpack.old" / "data" / "missing.txt", "old missing");
    test::writeBytes(dir.path() / "staging" / "unpack.old" / "data" / "swapped.txt", "old swapped");
    update::VornArchive::recoverInterruptedSwap(out(), staging);
    EXPECT_EQ(out("data/missing.txt"), "old missing");
    EXPECT_EQ(out("data/swapped.txt"), "new");
    EXPECT_EQ(out("data/kept.txt"), "installed");
    EXPECT_FALSE(fs::exists(dir.path() / "staging" / "unpack.old"));
}

// The new files' bytes reach the disk before their names replace the installed files'.
TEST_F(VornArchiveTest, NewFilesAreFlushedBeforeTheyTakeTheOldOnesPlace) {
    test::writeBytes(out() / "a.txt", "old");
    std::vector<std::string> flushed;
    platform::setDiskFlushObserver([&](const fs::path& p) { flushed.push_back(p.filename().string()); });
    const bool done = unpack(Entry("a.txt", "new") + Entry("b.txt", "two"));
    platform::setDiskFlushObserver({});
    ASSERT_TRUE(done);
    EXPECT_EQ(out("a.txt"), "new");
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), "a.txt"), flushed.end()) << ::testing::PrintToString(flushed);
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), "b.txt"), flushed.end());

    // A caller that flushes what it records itself (an update run's group) leaves the files
    // that replace none to it; one that replaces a file is still flushed before it does.
    flushed.clear();
    test::writeBytes(dir.path() / "b.vorn", test::zlibCompress(Entry("a.txt", "newer") + Entry("c.txt", "three")));
    platform::setDiskFlushObserver([&](const fs::path& p) { flushed.push_back(p.filename().string()); });
    const bool left = update::VornArchive::extract(dir.path() / "b.vorn", out(), dir.path() / "staging",
                                                   update::VornArchive::NewFiles::FlushedByCaller)
                          .ok();
    platform::setDiskFlushObserver({});
    ASSERT_TRUE(left);
    EXPECT_EQ(out("c.txt"), "three");
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), "a.txt"), flushed.end()) << ::testing::PrintToString(flushed);
    EXPECT_EQ(std::find(flushed.begin(), flushed.end(), "c.txt"), flushed.end()) << ::testing::PrintToString(flushed);
}

}  // namespace
}  // namespace vorn
