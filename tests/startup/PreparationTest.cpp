#include <gtest/gtest.h>
#include <zip.h>

#include <mutex>

#include "client/ClientManager.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "startup/Preparation.h"
#include "store/ConfiFile.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

class RecordingSteps : public ISplashSteps {
public:
    void Status(const std::string& text, int bar) override { events.push_back("status " + text + (bar ? " bar" + std::to_string(bar) : "")); }
    void DownloadProgress(int status) override { progress.push_back(status); }
    void Error(const std::string& message) override { events.push_back("error " + message); }
    void Finish(TSplashContext& context) override { events.push_back(std::string("finish live=") + (context.StatusLive ? "1" : "0")); }
    std::vector<std::string> events;
    std::vector<int> progress;
};

class PreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.Write("vorn/vornsecurity.dll", "MODULE");
        SaveConfigPairs({"URL_BASE", site.server.Url(), "GRF_NAME", "data.grf", "HASH_SECURITY",
                         FileFingerprint(install.Data() / "vornsecurity.dll")},
                        install.Data());
        install.Write("data.grf", "GRFDATA");
        install.Write("vorn/vorn.json", "[]");
        ctx.FUrlServidor = site.server.Url();
        ctx.ChannelTwitch = "streamer";
    }
    void Run() { TPreparationWorker::Run(ctx, steps); }
    TempInstall install;
    test::PrepServer site;
    TSplashContext ctx;
    RecordingSteps steps;
};

TEST_F(PreparationTest, FirstStartRunsEveryStepInOrder) {
    Run();
    EXPECT_EQ(site.Paths(), (std::vector<std::string>{"POST /get-archives", "GET /live/streamer", "GET /get-style", "POST /sandbox",
                                                      "GET /get-vornproc", "GET /get-address", "GET /config/version",
                                                      "GET /get-list-fix"}));
    EXPECT_EQ(steps.events, (std::vector<std::string>{"status Preparando arquivos... bar1", "status Autenticando... bar2",
                                                      "status Criando backup importantes...", "finish live=1"}));
    EXPECT_TRUE(install.Exists("Custom GRF"));
    EXPECT_EQ(install.Read("backupGrf/data.grf"), "GRFDATA");
    EXPECT_EQ(install.Read("backupGrf/vorn.json"), "[]");
    EXPECT_EQ(install.Read("vorn/vorn.listFix"), "[]");
    EXPECT_EQ(install.Read("vorn/vorn.style"), "STYLE");
    EXPECT_EQ(install.Read("vorn/vorn.sandbox"), "SB");

    // The second start finds the backup and posts no backup status.
    steps.events.clear();
    install.Write("data.grf", "CHANGED");
    Run();
    EXPECT_EQ(steps.events, (std::vector<std::string>{"status Preparando arquivos... bar1", "status Autenticando... bar2", "finish live=1"}));
    EXPECT_EQ(install.Read("backupGrf/data.grf"), "GRFDATA") << "an existing backup is never refreshed";
}

TEST_F(PreparationTest, MissingMainArchiveBacksUpTheLedgersEveryTime) {
    SaveConfigPairs({"URL_BASE", site.server.Url(), "GRF_NAME", "absent.grf", "HASH_SECURITY",
                     FileFingerprint(install.Data() / "vornsecurity.dll")},
                    install.Data());
    Run();
    Run();
    int backups = 0;
    for (const auto& e : steps.events) backups += e == "status Criando backup importantes...";
    EXPECT_EQ(backups, 2);
    EXPECT_TRUE(install.Exists("backupGrf/vorn.json"));
    EXPECT_FALSE(install.Exists("backupGrf/absent.grf"));
}

TEST_F(PreparationTest, ListFixesAreHandedOutOnceEachAndInstalled) {
    const std::string base = site.server.Url();
    site.listFix = R"([{"id":1,"url_fix":")" + base + R"(/fix/1.zip"},{"id":2,"url_fix":")" + base +
                   R"(/fix/2.zip"},{"id":3,"url_fix":")" + base + R"(/fix/3.zip"}])";
    site.failingFix = "3";
    install.Write("vorn/vorn.listFix", "[2]");
    Run();
    EXPECT_EQ(install.Read("vorn/vorn.listFix"), "[2,1,3]\r\n");
    EXPECT_EQ(install.Read("fix1.txt"), "fix 1");
    EXPECT_FALSE(install.Exists("fix2.txt"));
    EXPECT_FALSE(install.Exists("fix3.txt")) << "fix 3 failed to download";
    EXPECT_FALSE(install.Exists("fileFix.zip") && install.Read("fileFix.zip").size() > 1000);
    int extracted = 0;
    for (const auto& e : steps.events) extracted += e == "status Extraindo arquivo de segurança...";
    EXPECT_EQ(extracted, 1);
    EXPECT_FALSE(steps.progress.empty());
    EXPECT_EQ(steps.events.back(), "finish live=1");

    // Fix 3 was recorded although it failed: it is not offered again.
    const auto before = site.Paths().size();
    Run();
    for (size_t i = before; i < site.Paths().size(); ++i) EXPECT_EQ(site.Paths()[i].find("/fix/"), std::string::npos);
}

TEST_F(PreparationTest, NewLauncherVersionAndSecurityModuleAreFetched) {
    site.version = "9.9.9.9";
    install.Write("vorn/vornsecurity.dll", "OLD MODULE");
    ctx.ChannelTwitch = "offline";
    Run();
    EXPECT_NE(std::find(steps.events.begin(), steps.events.end(), "status Baixando arquivos de configuração..."), steps.events.end());
    EXPECT_NE(std::find(steps.events.begin(), steps.events.end(), "status Baixando arquivos importantes..."), steps.events.end());
    EXPECT_EQ(install.Read("vorn/launcher-new.zip"), "NEW");
    EXPECT_EQ(install.Read("vorn/vornsecurity.dll"), "NEW MODULE");
    EXPECT_EQ(steps.events.back(), "finish live=0");
}

TEST_F(PreparationTest, MissingSecurityModuleStopsThePreparation) {
    std::filesystem::remove(install.Data() / "vornsecurity.dll");
    site.listFix = R"([{"id":1,"url_fix":")" + site.server.Url() + R"(/fix/1.zip"}])";
    Run();
    ASSERT_EQ(steps.events.size(), 3u);
    EXPECT_EQ(steps.events[1], "status Autenticando... bar2");
    EXPECT_EQ(steps.events[2].rfind("error ", 0), 0u);
    EXPECT_FALSE(install.Exists("fix1.txt"));
}

TEST_F(PreparationTest, UnreachableServerStopsAtTheFirstRequest) {
    ctx.FUrlServidor = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
    Run();
    ASSERT_EQ(steps.events.size(), 2u);
    EXPECT_EQ(steps.events[1].rfind("error ", 0), 0u);
}

TEST(ListFixLedger, HandsOutTheFirstMissingFix) {
    TempInstall install;
    const auto ledger = install.Data() / "vorn.listFix";
    const std::string list = R"([{"id":1,"url_fix":"u1"},{"id":2,"url_fix":"u2"},{"id":3,"url_fix":"u3"}])";
    install.Write("vorn/vorn.listFix", "[1,3]");
    EXPECT_EQ(TClientManager::GetFirstMissingUrlAndUpdateIds(list, ledger), "u2");
    EXPECT_EQ(install.Read("vorn/vorn.listFix"), "[1,3,2]\r\n");
    EXPECT_EQ(TClientManager::GetFirstMissingUrlAndUpdateIds(list, ledger), "");

    std::filesystem::remove(ledger);
    EXPECT_EQ(TClientManager::GetFirstMissingUrlAndUpdateIds(list, ledger), "u1");
    EXPECT_EQ(install.Read("vorn/vorn.listFix"), "[1]\r\n");

    struct Case {
        const char* list;
        const char* ledger;
        const char* result;
    } quiet[] = {{"not json", "[]", ""},
                 {R"({"id":1})", "[]", ""},
                 {R"([5,{"id":1,"url_fix":"u"}])", "[]", ""},
                 {R"([{"id":1}])", "[]", ""},
                 {R"([{"url_fix":"none"}])", "[]", "none"},
                 {R"([{"id":null,"url_fix":"n"},{"id":4,"url_fix":"u4"}])", "[-1]", "u4"},
                 {R"([{"id":1,"url_fix":"u"}])", R"({"a":1})", ""}};
    for (const auto& c : quiet) {
        install.Write("vorn/vorn.listFix", c.ledger);
        EXPECT_EQ(TClientManager::GetFirstMissingUrlAndUpdateIds(c.list, ledger), c.result) << c.list;
    }
}

TEST(RemoteConfiguration, ReplacesTheFileOnlyWhenTheServerSendsOne) {
    TempInstall install;
    test::LoopbackServer server;
    std::string answer;
    server.Http().Post("/get-config-json", [&](const httplib::Request&, httplib::Response& res) {
        if (answer.empty()) {
            res.status = 304;
            return;
        }
        res.status = 202;
        res.set_content(R"({"lasthashconfig":")" + answer + R"("})", "application/json");
    });
    server.Start();
    SaveConfigPairs({"URL_BASE", server.Url(), "Token", "t1", "IMAGE_SPLASH", "https://x/s.png"}, install.Data());
    const std::string before = install.Read("vorn/config.json");
    TSplashContext ctx;
    EXPECT_EQ(FetchRemoteConfiguration(ctx), "https://x/s.png");
    EXPECT_EQ(install.Read("vorn/config.json"), before) << "unchanged byte for byte";
    EXPECT_EQ(ctx.FToken, "t1");
    EXPECT_EQ(ctx.ChannelTwitch, "") << "no style file yet";
    EXPECT_EQ(server.Last().Header("lasthashconfig"), FileFingerprint(install.Data() / "config.json"));

    test::TempDir other;
    SaveConfigPairs({"URL_BASE", server.Url(), "Token", "t2"}, other.Path(), "new.json");
    answer = test::ReadBytes(other.Path() / "new.json");
    FetchRemoteConfiguration(ctx);
    EXPECT_EQ(install.Read("vorn/config.json"), answer);
    EXPECT_EQ(ctx.FToken, "t2");

    std::filesystem::remove(install.Data() / "config.json");
    EXPECT_THROW(FetchRemoteConfiguration(ctx), std::exception);
}

}  // namespace
}  // namespace vorn
