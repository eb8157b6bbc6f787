/*
 * Drives the tool's "api" and "download" commands against an HTTP server inside the test process.
 * Handlers are registered first, then the server starts, and only then does the tool get its URL.
 * Failures are provoked by pointing the tool at a port where nothing listens.
 */
#include <gtest/gtest.h>

#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::RunTool;

TEST(ToolServer, ApiPrintsResultsAndFailsOnTransportErrors) {
    test::TempInstall install;
    test::LoopbackServer server;
    server.Http().Get("/config/version", [](const httplib::Request&, httplib::Response& res) {
        // The two members come back as two lines, "3.0" and "1", in that order.
        res.set_content(R"({"version":"3.0","force_update":1})", "application/json");
    });
    // An empty body is enough for GetStatusLive to print "true".
    server.Http().Get("/live/abc", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.Http().Get("/get-style", [](const httplib::Request&, httplib::Response& res) { res.set_content("STYLE", "text/plain"); });
    server.Start();
    const std::string pf = install.Root().string();
    EXPECT_EQ(RunTool({"--program-folder", pf, "api", server.Url(), "GetLastVersion"}).out, "3.0\n1\n");
    EXPECT_EQ(RunTool({"--program-folder", pf, "api", server.Url(), "GetStatusLive", "abc"}).out, "true\n");
    EXPECT_EQ(RunTool({"--program-folder", pf, "api", server.Url(), "GetStyle"}).out, "STYLE\n");
    // Besides printing the style, GetStyle stores it in the program folder, without the newline
    // that the printed form ends with.
    EXPECT_EQ(install.Read("vorn/vorn.style"), "STYLE");
    // The server is up here, so status 2 comes from the command line itself: an unknown operation,
    // then GetConfigJSON with nothing after it.
    EXPECT_EQ(RunTool({"api", server.Url(), "NoSuchOp"}).status, 2);
    EXPECT_EQ(RunTool({"api", server.Url(), "GetConfigJSON"}).status, 2);
    auto refused = RunTool({"api", "http://127.0.0.1:" + std::to_string(test::ClosedPort()), "GetStyle"});
    // A refused connection gives 1, which keeps transport errors apart from the usage errors
    // above.
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(refused.err.empty());
}

TEST(ToolServer, DownloadPrintsEachPercentageOnce) {
    test::TempDir dir;
    test::LoopbackServer server;
    // 2 * 1024 * 1024 is 2,097,152 bytes, which the progress line shows as "2 MB".
    const std::string body(2 * 1024 * 1024, 'd');
    server.Http().Get("/f", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/octet-stream"); });
    server.Start();
    // The target is named f.tmp, but the last argument replaces its extension, so the result is
    // looked for as f.bin.
    auto r = RunTool({"download", server.Url() + "/f", (dir.Path() / "f.tmp").string(), ".bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadBytes(dir.Path() / "f.bin"), body);
    EXPECT_NE(r.err.find("100 2 MB\n"), std::string::npos) << r.err;
    // A second line for 100 percent straight after the first would produce exactly this text.
    EXPECT_EQ(r.err.find("100 2 MB\n100"), std::string::npos) << "no repeated line";
    auto bad = RunTool({"download", "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/f", (dir.Path() / "x").string()});
    EXPECT_EQ(bad.status, 1);
}

}  // namespace
}  // namespace vorn
