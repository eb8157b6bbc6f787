#include <gtest/gtest.h>

#include "support/Gzip.h"
#include "support/TempInstall.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The decompressed form of one entry.
std::string Entry(const std::string& name, const std::string& content, int64_t declared = -1) {
    std::string out;
    const uint32_t n = static_cast<uint32_t>(name.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += name;
    const uint64_t s = declared < 0 ? content.size() : static_cast<uint64_t>(declared);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((s >> (8 * i)) & 0xFF);
    return out + content;
}

class CompactTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path out() const { return dir.path() / "out"; }
    bool unpack(const std::string& decompressed) {
        test::writeBytes(dir.path() / "a.vorn", test::zlibCompress(decompressed));
        return update::VornArchive::extract((dir.path() / "a.vorn").string(), out().string());
    }
    std::string out(const std::string& rel) const { return test::readBytes(out() / rel); }
};

TEST_F(CompactTest, UnpacksTheDocumentedLayout) {
    const std::string layout = Entry("data\\readme.txt", "hello");
    EXPECT_EQ(layout.substr(0, 4), std::string("\x0F\x00\x00\x00", 4));
    ASSERT_TRUE(unpack(layout + Entry("sub\\new\\file.bin", std::string(10000, 'b')) + Entry("empty.txt", "")));
    EXPECT_EQ(out("data/readme.txt"), "hello");
    EXPECT_EQ(out("sub/new/file.bin"), std::string(10000, 'b'));
    EXPECT_TRUE(fs::exists(out() / "empty.txt"));
}

TEST_F(CompactTest, ReplacesFilesAndLaterEntriesWin) {
    test::writeBytes(out() / "x.txt", "a much longer old content");
    test::writeBytes(out() / "zero.txt", "old");
    ASSERT_TRUE(unpack(Entry("x.txt", "first") + Entry("x.txt", "second") + Entry("zero.txt", "")));
    EXPECT_EQ(out("x.txt"), "second");
    EXPECT_EQ(out("zero.txt"), "");
}

TEST_F(CompactTest, EmptyArchiveIsComplete) { EXPECT_TRUE(unpack("")); }

TEST_F(CompactTest, DamagedArchivesAnswerFalse) {
    test::writeBytes(dir.path() / "plain.vorn", "this is not a zlib stream at all");
    EXPECT_FALSE(update::VornArchive::extract((dir.path() / "plain.vorn").string(), out().string()));
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_FALSE(update::VornArchive::extract((dir.path() / "missing.vorn").string(), out().string()));

    const std::string whole = test::zlibCompress(Entry("a.txt", std::string(50000, 'a')));
    test::writeBytes(dir.path() / "cut.vorn", whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(update::VornArchive::extract((dir.path() / "cut.vorn").string(), out().string()));
}

TEST_F(CompactTest, BadEntriesStopTheExtractionWithoutWritingThem) {
    struct Case {
        std::string data;
        const char* mustNotExist;
    } cases[] = {
        {Entry("ok.txt", "1") + Entry("..\\escaped.txt", "x") + Entry("z.txt", "2"), "escaped.txt"},
        {Entry("ok.txt", "1") + Entry("sub\\..\\..\\escaped.txt", "x"), "escaped.txt"},
        {Entry("ok.txt", "1") + Entry("/abs.txt", "x"), "abs.txt"},
        {Entry("ok.txt", "1") + Entry("", "x"), "z.txt"},
        {Entry("ok.txt", "1") + Entry("short.txt", "abc", 10), "z.txt"},
        {Entry("ok.txt", "1") + std::string("\x05\x00", 2), "z.txt"},
    };
    for (const auto& c : cases) {
        fs::remove_all(out());
        EXPECT_FALSE(unpack(c.data));
        EXPECT_EQ(out("ok.txt"), "1") << "entries before the bad one stay";
        EXPECT_FALSE(fs::exists(dir.path() / c.mustNotExist));
        EXPECT_FALSE(fs::exists(out() / "z.txt"));
    }
}

TEST_F(CompactTest, TargetsThatCannotBeWrittenAnswerFalse) {
    // A file where a folder is needed, and a folder where a file is needed.
    test::writeBytes(out() / "blocker", "file");
    fs::create_directories(out() / "dir.txt");
    for (const char* name : {"blocker\\inner.txt", "dir.txt"}) {
        EXPECT_FALSE(unpack(Entry("first.txt", "1") + Entry(name, "new") + Entry("z.txt", "z"))) << name;
        EXPECT_EQ(out("first.txt"), "1");
        EXPECT_FALSE(fs::exists(out() / "z.txt"));
    }
}

TEST_F(CompactTest, PackRoundTripsAFolder) {
    test::writeBytes(dir.path() / "src/a.txt", "alpha");
    test::writeBytes(dir.path() / "src/deep/b c/ação.bin", std::string(70000, 'x'));
    test::writeBytes(dir.path() / "src/empty", "");
    update::VornArchive::pack(dir.path() / "src", dir.path() / "p.vorn");
    ASSERT_TRUE(update::VornArchive::extract((dir.path() / "p.vorn").string(), out().string()));
    EXPECT_EQ(out("a.txt"), "alpha");
    EXPECT_EQ(out("deep/b c/ação.bin"), std::string(70000, 'x'));
    EXPECT_TRUE(fs::exists(out() / "empty"));
}

}  // namespace
}  // namespace vorn
