#include <gtest/gtest.h>

#include "api/PatchServerApi.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;

TEST(ToolStartup, PreparePrintsEachStep) {
    test::TempInstall install;
    test::PrepServer site;
    install.write("vorn/vornsecurity.dll", "MODULE");
    store::writeConfigPairs({"GRF_NAME", "data.grf", "HASH_SECURITY", store::fileFingerprint(install.data() / "vornsecurity.dll")}, install.data());
    const std::string pf = install.root().string();
    auto r = runTool({"--program-folder", pf, "prepare", site.server.url(), "--channel", "streamer", "--token", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "status Preparando arquivos...\nstatus Autenticando...\nstatus Criando backup importantes...\nfinish live=true\n");
    std::filesystem::remove(install.data() / "vornsecurity.dll");
    auto failed = runTool({"--program-folder", pf, "prepare", site.server.url()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("\nerror "), std::string::npos) << failed.out;
}

TEST(ToolStartup, ServeAnswersFromTheSiteFolder) {
    test::TempDir site;
    store::writeConfigPairs({"URL_BASE", "http://x"}, site.path());
    test::writeBytes(site.path() / "status.txt", "on");
    test::writeBytes(site.path() / "update/a.vorn", "AAA");
    const int port = test::closedPort();
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", std::to_string(port)});
    auto banner = server.readLine();
    ASSERT_TRUE(banner.has_value());
    EXPECT_NE(banner->find("serving"), std::string::npos);
    const std::string url = "http://127.0.0.1:" + std::to_string(port);

    const std::string sealed = test::readBytes(site.path() / "config.json");
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, "OLD"), sealed) << "202 with the sealed file";
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, store::fileFingerprint(site.path() / "config.json")), "") << "304: unchanged";
    EXPECT_EQ(api::PatchServerApi::fetchServerStatus(url), "on");
    EXPECT_EQ(api::PatchServerApi::fetchImage(url + "/update/a.vorn"), "AAA");
    EXPECT_EQ(api::PatchServerApi::fetchImage(url + "/update/..%2f..%2fetc%2fpasswd"), "not found");
    std::filesystem::remove(site.path() / "config.json");
    EXPECT_EQ(api::PatchServerApi::fetchConfig(url, "OLD"), "") << "404";
    EXPECT_EQ(server.readLine(), "POST /get-config-json 202") << "one log line per request";
}

}  // namespace
}  // namespace vorn
