#include <gtest/gtest.h>

#include "support/TempInstall.h"
#include "support/UpdateServer.h"

namespace vorn {
namespace {

using test::RunTool;

TEST(ToolUpdate, PackUnpackAndARunWithItsLedger) {
    test::TempInstall install;
    test::TempDir dir;
    test::WriteBytes(dir.Path() / "src/data/readme.txt", "hello");
    test::WriteBytes(dir.Path() / "src/b.bin", "bb");
    const std::string archive = (dir.Path() / "u1.vorn").string();
    ASSERT_EQ(RunTool({"pack", archive, (dir.Path() / "src").string()}).status, 0);
    ASSERT_EQ(RunTool({"unpack", archive, (dir.Path() / "check").string()}).status, 0);
    EXPECT_EQ(test::ReadBytes(dir.Path() / "check/data/readme.txt"), "hello");
    test::WriteBytes(dir.Path() / "junk.vorn", "junk");
    EXPECT_EQ(RunTool({"unpack", (dir.Path() / "junk.vorn").string(), (dir.Path() / "x").string()}).status, 1);

    test::UpdateServer server;
    server.SetList(R"([{"id":7,"gfile":"u1.vorn","atype":"folder"}])");
    server.SetFile("u1.vorn", test::ReadBytes(archive));
    const std::string pf = install.Root().string();
    auto run = RunTool({"--program-folder", pf, "update", server.Url(), "--lang", "eng.json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "status 10 Checking for updates...");
    EXPECT_NE(run.out.find("entry 0/1\n"), std::string::npos);
    EXPECT_NE(run.out.find("status 90 Unpacking update u1.vorn\n"), std::string::npos);
    EXPECT_EQ(install.Read("data/readme.txt"), "hello");
    EXPECT_EQ(RunTool({"--program-folder", pf, "ledger"}).out, "7\n");

    server.SetList(R"([{"id":7,"gfile":"u1.vorn","atype":"folder"},{"id":8,"gfile":"missing.grf","atype":"grf"}])");
    auto failed = RunTool({"--program-folder", pf, "update", server.Url(), "--lang", "eng.json"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("error 0 Update failed - (missing.grf) - [Cod. 16]"), std::string::npos) << failed.out;
}

}  // namespace
}  // namespace vorn
