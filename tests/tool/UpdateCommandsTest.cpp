#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"

namespace vorn {
namespace {

using test::runTool;

TEST(ToolUpdate, PackUnpackAndARunWithItsLedger) {
    test::TempInstall install;
    test::TempDir dir;
    test::writeBytes(dir.path() / "src/data/readme.txt", "hello");
    test::writeBytes(dir.path() / "src/b.bin", "bb");
    const std::string archive = (dir.path() / "u1.vorn").string();
    ASSERT_EQ(runTool({"pack", archive, (dir.path() / "src").string()}).status, 0);
    ASSERT_EQ(runTool({"unpack", archive, (dir.path() / "check").string()}).status, 0);
    EXPECT_EQ(test::readBytes(dir.path() / "check/data/readme.txt"), "hello");
    // A name the archive's code page (Windows-1252) cannot write is refused with the file's name,
    // never written with "?" (before: exit 0 and a name no Windows file may carry).
    test::writeBytes(dir.path() / "korean" / platform::pathFromText("\xEA\xB2\x8C\xEC\x9E\x84.txt"), "x");  // 게임
    const auto refused = runTool({"pack", (dir.path() / "k.vorn").string(), (dir.path() / "korean").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("\xEA\xB2\x8C\xEC\x9E\x84.txt\" has a letter"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "k.vorn"));
    test::writeBytes(dir.path() / "junk.vorn", "junk");
    EXPECT_EQ(runTool({"unpack", (dir.path() / "junk.vorn").string(), (dir.path() / "x").string()}).status, 1);

    test::UpdateServer server;
    server.setList(R"([{"id":7,"gfile":"u1.vorn","atype":"folder"}])");
    server.setFile("u1.vorn", test::readBytes(archive));
    const std::string pf = install.root().string();
    auto run = runTool({"--program-folder", pf, "update", server.url(), "--lang", "eng.json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "status 10 Checking for updates...");
    EXPECT_NE(run.out.find("entry 0/1\n"), std::string::npos);
    EXPECT_NE(run.out.find("status 90 Unpacking update u1.vorn\n"), std::string::npos);
    EXPECT_EQ(install.read("data/readme.txt"), "hello");
    EXPECT_EQ(runTool({"--program-folder", pf, "ledger"}).out, "7\n");

    server.setList(R"([{"id":7,"gfile":"u1.vorn","atype":"folder"},{"id":8,"gfile":"missing.grf","atype":"grf"}])");
    auto failed = runTool({"--program-folder", pf, "update", server.url(), "--lang", "eng.json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("error 0 Update failed - (missing.grf) - [Cod. 16]"), std::string::npos) << failed.out;

    // A list that cannot be read is a failed run, never "up to date".
    for (const char* list : {"not json", "", R"({"id":1})"}) {
        server.setList(list);
        auto unreadable = runTool({"--program-folder", pf, "update", server.url(), "--lang", "eng.json"});
        EXPECT_EQ(unreadable.status, 1) << list;
        EXPECT_NE(unreadable.out.find("error 200 Could not fetch the update list from the server."), std::string::npos)
            << list;
        EXPECT_EQ(unreadable.out.find("up to date"), std::string::npos) << unreadable.out;
    }
    auto unreachable = runTool({"--program-folder", pf, "update", "http://127.0.0.1:1", "--lang", "eng.json"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.out.find("up to date"), std::string::npos) << unreachable.out;
}

// A release carries the version of the launcher it holds: a label that differs, a folder without
// the launcher, or what the updater refuses is refused before anything is written.
TEST(ToolUpdate, PackReleaseTakesTheLaunchersOwnVersionAndRefusesWhatTheUpdaterWould) {
    test::TempDir dir;
    const auto folder = dir.path() / "release";
    const auto zip = dir.path() / "release.zip";
    test::writeBytes(folder / "vornpatcher", test::launcherProgram("LAUNCHER", "1.2.0.0"));
    test::writeBytes(folder / "vorn" / "lang" / "eng.json", "{}");
    const auto plain = runTool({"pack-release", folder.string(), zip.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("(version 1.2.0.0)"), std::string::npos) << plain.out;
    EXPECT_EQ(runTool({"version", (folder / "vornpatcher").string()}).out, "1.2.0.0\n");
    std::filesystem::remove(zip);

    const struct {
        const char* what;
        std::string file, content;  // written into a copy of the folder
        std::vector<std::string> more;
        std::string expected;
    } cases[] = {
        {"a label that differs", "", "", {"--version", "9.9.9.9"}, "is version 1.2.0.0, not 9.9.9.9"},
        {"the operator's configuration", "vorn/config.json", "x", {}, "is a record of an installation"},
        {"a ledger", "vorn/vorn.json", "[]", {}, "is a record of an installation"},
        {"the updater's journal", "vorn/autoupdate.journal", "{}", {}, "the updater's own files"},
    };
    for (const auto& c : cases) {
        test::TempDir copy;
        for (const auto& [name, bytes] : test::snapshotFiles(folder)) test::writeBytes(copy.path() / name, bytes);
        if (!c.file.empty()) test::writeBytes(copy.path() / c.file, c.content);
        std::vector<std::string> args = {"pack-release", copy.path().string(), zip.string()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto refused = runTool(args);
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find(c.expected), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_FALSE(std::filesystem::exists(zip)) << c.what;
    }
    // Only what changed, from a folder without the launcher: nothing the updater could find.
    test::TempDir changed;
    test::writeBytes(changed.path() / "vorn" / "lang" / "eng.json", "{\"1\":\"x\"}");
    const auto noLauncher =
        runTool({"pack-release", changed.path().string(), zip.string(), "--changed-since", folder.string()});
    EXPECT_EQ(noLauncher.status, 1);
    EXPECT_NE(noLauncher.err.find("holds no launcher program"), std::string::npos) << noLauncher.err;
    EXPECT_FALSE(std::filesystem::exists(zip));
}

}  // namespace
}  // namespace vorn
