#include <gtest/gtest.h>

#include "server/ServerManager.h"
#include "store/ConfiFile.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::RunTool;

TEST(ToolStartup, PreparePrintsEachStep) {
    test::TempInstall install;
    test::PrepServer site;
    install.Write("vorn/vornsecurity.dll", "MODULE");
    SaveConfigPairs({"GRF_NAME", "data.grf", "HASH_SECURITY", FileFingerprint(install.Data() / "vornsecurity.dll")}, install.Data());
    const std::string pf = install.Root().string();
    auto r = RunTool({"--program-folder", pf, "prepare", site.server.Url(), "--channel", "streamer", "--token", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status Preparando arquivos...\nstatus Autenticando...\nstatus Criando backup importantes...\nfinish live=true\n");
    std::filesystem::remove(install.Data() / "vornsecurity.dll");
    auto failed = RunTool({"--program-folder", pf, "prepare", site.server.Url()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("\nerror "), std::string::npos) << failed.out;
}

TEST(ToolStartup, ServeAnswersFromTheSiteFolder) {
    test::TempDir site;
    SaveConfigPairs({"URL_BASE", "http://x"}, site.Path());
    test::WriteBytes(site.Path() / "status.txt", "on");
    test::WriteBytes(site.Path() / "update/a.vorn", "AAA");
    const int port = test::ClosedPort();
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.Path().string(), "--host", "127.0.0.1", "--port", std::to_string(port)});
    auto banner = server.ReadLine();
    ASSERT_TRUE(banner.has_value());
    EXPECT_NE(banner->find("serving"), std::string::npos);
    const std::string url = "http://127.0.0.1:" + std::to_string(port);

    const std::string sealed = test::ReadBytes(site.Path() / "config.json");
    EXPECT_EQ(TServerManager::GetConfigJSON(url, "OLD"), sealed) << "202 with the sealed file";
    EXPECT_EQ(TServerManager::GetConfigJSON(url, FileFingerprint(site.Path() / "config.json")), "") << "304: unchanged";
    EXPECT_EQ(TServerManager::GetStatusServer(url), "on");
    EXPECT_EQ(TServerManager::GetImageStream(url + "/update/a.vorn"), "AAA");
    EXPECT_EQ(TServerManager::GetImageStream(url + "/update/..%2f..%2fetc%2fpasswd"), "not found");
    std::filesystem::remove(site.Path() / "config.json");
    EXPECT_EQ(TServerManager::GetConfigJSON(url, "OLD"), "") << "404";
    EXPECT_EQ(server.ReadLine(), "POST /get-config-json 202") << "one log line per request";
}

}  // namespace
}  // namespace vorn
