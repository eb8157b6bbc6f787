// The launcher's update run with our real GRF components in the data folder.
#include <gtest/gtest.h>

#include "Grf.h"
#include "common/Json.h"
#include "store/ConfiFile.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/Vorn.Atualizacao.h"

namespace vorn {
namespace {

std::string PackedGrf(const test::TempDir& dir, const std::string& name, const std::string& file, const std::string& content) {
    test::WriteBytes(dir.Path() / name / file, content);
    vorngrf::PackFolder(dir.Path() / name, dir.Path() / (name + ".grf"));
    return test::ReadBytes(dir.Path() / (name + ".grf"));
}

TEST(LauncherMerge, BothEnginesApplyRealGrfUpdates) {
    test::TempInstall install;
    test::TempDir dir;
    std::filesystem::copy_file(VORN_TEST_GRF_LIB, install.Data() / "vorngrf.so");
    std::filesystem::copy_file(VORN_TEST_GRF_TOOL, install.Data() / "vorngrf");
    test::WriteBytes(install.Root() / "data.grf", PackedGrf(dir, "base", "data\\a.txt", "A0"));

    test::UpdateServer server;
    server.SetList(R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0},{"id":2,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.SetFile("p1.grf", PackedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.SetFile("p2.grf", PackedGrf(dir, "p2", "data\\b.txt", "B2"));

    TVornAtualizacao run;
    run.UrlServidor = server.Url();
    run.GrfMainName = "data.grf";
    run.Lang = "eng.json";
    const auto events = test::RunAndRecord(run);
    EXPECT_EQ(run.State(), TVornAtualizacao::RunState::UpToDate) << ::testing::PrintToString(events);

    std::map<std::string, std::string> contents;
    const auto main = install.Root() / "data.grf";
    for (const auto& e : vorngrf::ReadArchive(main).entries) contents[e.name] = vorngrf::LoadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    EXPECT_EQ(GetConfigValue("data", install.Data(), "vorn.system"), FileFingerprint(main));
    EXPECT_FALSE(install.Exists("p1.grf"));
    EXPECT_FALSE(install.Exists("p2.grf"));
}

}  // namespace
}  // namespace vorn
