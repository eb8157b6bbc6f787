// Players' folders have accents and other scripts: an update run merges with both GRF engines
// into the main archive of a program folder named so (on Windows the library gets the path in
// the system's code page, or by its short name where the code page cannot write a letter).
#include <gtest/gtest.h>

#include "Grf.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class FolderNamesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FolderNamesTest, AnUpdateRunMergesWithBothEngines) {
    test::TempInstall install(platform::pathFromText(GetParam()));
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(dir.path() / "base" / "data" / "a.txt", "A");
    vorngrf::pack(dir.path() / "base", install.root() / "data.grf");
    store::writeConfigPairs({"data", store::fileFingerprint(install.root() / "data.grf")}, install.data(),
                            "vorn.system");
    test::UpdateServer server;
    for (const char* name : {"p0", "p1"}) {
        test::writeBytes(dir.path() / name / "data" / (std::string(name) + ".txt"), name);
        vorngrf::pack(dir.path() / name, dir.path() / (std::string(name) + ".grf"));
        server.setFile(std::string(name) + ".grf", test::readBytes(dir.path() / (std::string(name) + ".grf")));
    }
    server.setList(R"([{"id":1,"gfile":"p0.grf","atype":"grf","engine":0},)"
                   R"({"id":2,"gfile":"p1.grf","atype":"grf","engine":1}])");
    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate)
        << ::testing::PrintToString(events) << install.read("vorn/vorn.log");
    EXPECT_EQ(vorngrf::readArchive(install.root() / "data.grf").entries.size(), 3u);
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, FolderNamesTest, ::testing::Values("Jogos Ação", "게임 폴더"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Accents") : std::string("Korean");
                         });

}  // namespace
}  // namespace vorn
