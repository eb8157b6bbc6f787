/*
 * Runs the command-line tool as a separate process against HTTP servers inside the test and checks
 * its output, its exit status and the files it leaves. Each test registers its routes, starts the
 * server and passes the server's address on the tool's command line. Exit status 1 stands for a
 * request that failed, and 2 for an api call the tool does not accept.
 */
#include <gtest/gtest.h>

#include "net/HttpClient.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;

TEST(ToolServer, ApiPrintsResultsAndFailsOnTransportErrors) {
    test::TempInstall install;
    test::LoopbackServer server;
    server.http().Get("/config/version", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"3.0","force_update":1})", "application/json");
    });
    // An answer with an empty body is enough for GetStatusLive to print "true".
    server.http().Get("/live/abc",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.http().Get("/get-style",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("STYLE", "text/plain"); });
    server.start();
    const std::string pf = install.root().string();
    // The two JSON values come out one to a line, the text without its quotes and the number as it
    // is.
    EXPECT_EQ(runTool({"--program-folder", pf, "api", server.url(), "GetLastVersion"}).out, "3.0\n1\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "api", server.url(), "GetStatusLive", "abc"}).out, "true\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "api", server.url(), "GetStyle"}).out, "STYLE\n");
    // GetStyle also stores the body below the program folder, which is why the calls above name
    // this install's folder.
    EXPECT_EQ(install.read("vorn/vorn.style"), "STYLE");
    EXPECT_EQ(runTool({"api", server.url(), "NoSuchOp"}).status, 2);
    EXPECT_EQ(runTool({"api", server.url(), "GetConfigJSON"}).status, 2);
    // Nothing listens on a closed port, so the connection itself fails and the tool has to explain
    // that on its error output.
    auto refused = runTool({"api", "http://127.0.0.1:" + std::to_string(test::closedPort()), "GetStyle"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(refused.err.empty());
}

TEST(ToolServer, DownloadPrintsEachPercentageOnce) {
    test::TempDir dir;
    test::LoopbackServer server;
    // 2 * 1024 * 1024 bytes is what the progress line below shows as "2 MB".
    const std::string body(2 * 1024 * 1024, 'd');
    server.http().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    // The last argument replaces the extension: the target is named f.tmp, but the finished file
    // is f.bin.
    auto r = runTool({"download", server.url() + "/f", (dir.path() / "f.tmp").string(), ".bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readBytes(dir.path() / "f.bin"), body);
    EXPECT_NE(r.err.find("100 2 MB\n"), std::string::npos) << r.err;
    // A second line for 100 percent would directly follow the first, so this text would then be
    // found.
    EXPECT_EQ(r.err.find("100 2 MB\n100"), std::string::npos) << "no repeated line";
    auto bad = runTool(
        {"download", "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/f", (dir.path() / "x").string()});
    EXPECT_EQ(bad.status, 1);
    // An error page is a failed download: exit 1, and the file that was there stays.
    test::writeBytes(dir.path() / "kept.bin", "kept");
    // No route matches this path, so httplib answers 404, and that number must reach the error
    // output.
    auto missing = runTool({"download", server.url() + "/missing", (dir.path() / "kept.bin").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
    EXPECT_EQ(test::readBytes(dir.path() / "kept.bin"), "kept");

    // --resume: into FILE.part, renamed when complete.
    auto resumed = runTool({"download", server.url() + "/f", (dir.path() / "r.bin").string(), "--resume"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of 2 MiB each.
    EXPECT_TRUE(test::readBytes(dir.path() / "r.bin") == body);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "r.bin.part"));
}

}  // namespace
}  // namespace vorn
