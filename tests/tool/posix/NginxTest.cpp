// The site served by nginx in front of vorn-tool serve, as docs/operators.md describes:
// the launcher's preparation and update run go through a real nginx on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net/HttpClient.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

// POSIX leaves this declaration to the program; posix_spawn gets it so that nginx inherits the
// test's environment.
extern char** environ;

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kNginx = "/usr/sbin/nginx";

// nginx with its own prefix folder and a configuration of vorn-tool's, stopped with the object.
class Nginx {
public:
    // The prefix must exist before nginx starts, because its configuration is read from there and
    // its logs go there. Passing -e as well puts errors from before the configuration is read into
    // the same error.log that errorLog() returns.
    Nginx(const fs::path& prefix, const std::string& conf) : m_prefix(prefix) {
        fs::create_directories(prefix / "tmp");
        test::writeBytes(prefix / "nginx.conf", conf);
        std::vector<std::string> args = {kNginx,
                                         "-p",
                                         prefix.string(),
                                         "-e",
                                         (prefix / "error.log").string(),
                                         "-c",
                                         (prefix / "nginx.conf").string()};
        // The pointers refer to the strings in args, so args must stay unchanged until posix_spawn
        // returns. The closing null marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&m_pid, kNginx, nullptr, nullptr, argv.data(), environ);
    }
    ~Nginx() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::string accessLog() const { return test::readBytes(m_prefix / "access.log"); }
    std::string errorLog() const { return test::readBytes(m_prefix / "error.log"); }

private:
    fs::path m_prefix;
    pid_t m_pid = -1;
};

// Polls until a request gets through. A fetch that returns without throwing counts as ready,
// whatever the body says; after 500 failures with 10 ms pauses, at least 5 seconds, it gives up
// and returns false.
bool waitForPort(int port) {
    for (int i = 0; i < 500; ++i) {
        try {
            net::Request probe;
            probe.url = "http://127.0.0.1:" + std::to_string(port) + "/config/status";
            std::string ignored;
            net::fetch(probe, ignored);
            return true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return false;
}

TEST(Nginx, PrepareAndUpdateGoThroughNginxInFrontOfTheReferenceServer) {
    if (!fs::exists(kNginx)) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    test::TempDir dir;
    const fs::path site = dir.path() / "site", game = dir.path() / "game";
    fs::create_directories(site);
    test::Interactive serve(VORN_TEST_TOOL, {"serve", site.string(), "--host", "127.0.0.1", "--port", "0"});
    const auto banner = serve.readLine();
    ASSERT_TRUE(banner.has_value());
    const int servePort = test::portInLine(*banner), nginxPort = test::freePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(nginxPort);

    // The site, laid out as docs/operators.md describes.
    test::writeBytes(game / "vorn" / "vornsecurity.dll", "MODULE");
    const std::string security = store::fileFingerprint(game / "vorn" / "vornsecurity.dll");
    store::writeConfigPairs({"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", security}, site);
    store::writeConfigPairs({"CHANNEL_TWITCH", "streamer"}, site, "vorn.style");
    test::writeBytes(site / "version.json", R"({"version":"9.0.0.1","force_update":0})");
    test::writeBytes(site / "status.txt", "on");
    test::writeBytes(site / "live.txt", "streamer\n");
    test::writeBytes(site / "listfix.json", "[]");
    test::writeBytes(site / "archives.json", "[]");
    test::writeBytes(site / "address.txt", "address");
    test::writeBytes(site / "vornproc.txt", "proc");
    test::writeBytes(site / "lasthash.txt", "HASH");
    test::writeBytes(site / "new-version" / "launcher-next.zip", "PACKAGE");
    test::writeBytes(dir.path() / "u1" / "data" / "hello.txt", "hello through nginx");
    fs::create_directories(site / "update");
    ASSERT_EQ(test::runTool({"pack", (site / "update" / "u1.vorn").string(), (dir.path() / "u1").string()}).status, 0);
    test::writeBytes(site / "updatelist.json", R"([{"id":1,"gfile":"u1.vorn","atype":"folder"}])");

    // The game folder.
    fs::copy(VORN_TEST_ASSETS_DIR "/vorn", game / "vorn",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy_file(site / "config.json", game / "vorn" / "config.json");

    const auto conf = test::runTool(
        {"serve", "--print-nginx-conf", site.string(), "--listen", "127.0.0.1:" + std::to_string(nginxPort),
         "--upstream", "127.0.0.1:" + std::to_string(servePort), "--standalone", (dir.path() / "nginx").string()});
    ASSERT_EQ(conf.status, 0) << conf.err;
    Nginx nginx(dir.path() / "nginx", conf.out);
    ASSERT_TRUE(waitForPort(nginxPort)) << nginx.errorLog();

    auto prepare = test::runTool({"--program-folder", game.string(), "prepare", url, "--channel", "streamer"});
    EXPECT_EQ(prepare.status, 0) << prepare.out << prepare.err << nginx.errorLog();
    EXPECT_NE(prepare.out.find("finish live=true"), std::string::npos) << prepare.out;
    EXPECT_EQ(test::readBytes(game / "vorn" / "launcher-next.zip"), "PACKAGE") << "the new version, from nginx";
    auto update = test::runTool({"--program-folder", game.string(), "update", url, "--lang", "eng.json"});
    EXPECT_EQ(update.status, 0) << update.out << update.err;
    EXPECT_EQ(test::readBytes(game / "data" / "hello.txt"), "hello through nginx");

    // nginx answered the static paths itself; vorn-tool serve saw only the computed ones.
    const std::string access = nginx.accessLog();
    for (const char* path : {"GET /get-style", "GET /updatelist", "GET /update/u1.vorn", "GET /get-new-version",
                             "POST /sandbox", "GET /live/streamer"})
        EXPECT_NE(access.find(path), std::string::npos) << path << "\n" << access;
    std::string served;
    while (auto line = serve.readLine(200ms)) served += *line + "\n";
    EXPECT_EQ(served.find("/update/"), std::string::npos) << served;
    EXPECT_EQ(served.find("/get-style"), std::string::npos) << served;
    EXPECT_NE(served.find("GET /live/streamer 200"), std::string::npos) << served;
    EXPECT_EQ(served.find("/get-new-version"), std::string::npos) << "the release is a static file\n" << served;
}

}  // namespace
}  // namespace vorn
