// Files another program holds open (the game, an antivirus) while an update must replace them.
#include <windows.h>
#include <gtest/gtest.h>

#include "support/TempInstall.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// A .vorn update that must replace a file held open without delete sharing fails naming that
// file, and the files it had already put in place go back: the folder is as it was. Once the
// file is free, the same update applies.
TEST(HeldFile, AnUpdateThatMustReplaceAHeldFileChangesNothingAndNamesIt) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    writeBytes(out / "a.txt", "old a");
    writeBytes(out / "data" / "held.txt", "old held");
    writeBytes(dir.path() / "release" / "a.txt", "new a");
    writeBytes(dir.path() / "release" / "data" / "held.txt", "new held");
    writeBytes(dir.path() / "release" / "z.txt", "new z");
    update::VornArchive::pack(dir.path() / "release", dir.path() / "u.vorn");

    HANDLE held = ::CreateFileW((out / "data" / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string why;
    const auto result = update::VornArchive::extract(dir.path() / "u.vorn", out);
    const bool applied = result.ok();
    why = result.reason();
    ::CloseHandle(held);
    EXPECT_FALSE(applied);
    EXPECT_NE(why.find("held.txt"), std::string::npos) << why;
    EXPECT_EQ(readBytes(out / "a.txt"), "old a") << "the file moved before the held one went back";
    EXPECT_EQ(readBytes(out / "data" / "held.txt"), "old held");
    EXPECT_FALSE(fs::exists(out / "z.txt"));
    EXPECT_FALSE(fs::exists(out / ".vorn-unpack"));
    EXPECT_FALSE(fs::exists(out / ".vorn-unpack.old"));

    ASSERT_TRUE(update::VornArchive::extract(dir.path() / "u.vorn", out));
    EXPECT_EQ(readBytes(out / "data" / "held.txt"), "new held");
    EXPECT_EQ(readBytes(out / "z.txt"), "new z");
}

}  // namespace
}  // namespace vorn
