// The launcher's update run with our real GRF components in the data folder.
#include <gtest/gtest.h>

#include "Grf.h"
#include "common/Json.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/UpdateRun.h"

namespace vorn {
namespace {

std::string packedGrf(const test::TempDir& dir, const std::string& name, const std::string& file, const std::string& content) {
    test::writeBytes(dir.path() / name / file, content);
    vorngrf::pack(dir.path() / name, dir.path() / (name + ".grf"));
    return test::readBytes(dir.path() / (name + ".grf"));
}

TEST(LauncherMerge, BothEnginesApplyRealGrfUpdates) {
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));

    test::UpdateServer server;
    server.setList(R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0},{"id":2,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    std::map<std::string, std::string> contents;
    const auto main = install.root() / "data.grf";
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
    EXPECT_FALSE(install.exists("p1.grf"));
    EXPECT_FALSE(install.exists("p2.grf"));
}

}  // namespace
}  // namespace vorn
