/*
 * Drives the tool through runTool and judges it by exit status, printed text and the files left
 * behind. The client and play tests build a throwaway installation and pass it with
 * --program-folder, so the paths they expect are derived from its root. The play test rewrites one
 * configuration between two dry runs to get first an accepted and then a refused game program.
 * Status 1 marks a request that failed, status 2 an unknown DNS choice.
 */
#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/LoopbackServer.h"
#include "support/SystemCommands.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;

TEST(ToolClient, StartWaitsAndReportsTheProcess) {
    test::TempInstall install;
    const std::string game = platform::companionProgramName("game");
    std::filesystem::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / game);
    const std::string pf = install.root().string();
    auto r = runTool({"--program-folder", pf, "client", "start", game, "-1sak1 -quit"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("pid ", 0), 0u);
    EXPECT_NE(r.out.find("\nexited\n"), std::string::npos);
    // The recorded text has the program folder first, then one argument a line: the single string
    // "-1sak1 -quit" must reach the client split at its space.
    EXPECT_EQ(test::textLines(install.read("client-args.txt")), pf + "\n-1sak1\n-quit\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "client", "start", "missing"}).status, 1);
    // The process id makes the name one that no running program should have, so the kill below
    // finds nothing to end.
    const std::string unique = "nothing-" + std::to_string(platform::currentProcessId());
    EXPECT_EQ(runTool({"client", "count", unique}).out, "0\n");
    EXPECT_EQ(runTool({"client", "running", unique}).out, "false\n");
    EXPECT_EQ(runTool({"client", "kill", unique}).out, "false\n");
}

// What Play would start after its checks, for a configuration whose game program is the
// operator's, and one the server pointed below "vorn/".
TEST(ToolPlay, DryRunNamesTheProgramPlayWouldStart) {
    test::TempInstall install;
    test::LoopbackServer server;  // answers 404 to the configuration refresh: the local one stays
    server.start();
    install.write("data.grf", "MAIN");
    install.write("vorn/vornsecurity.dll", "MODULE");
    install.write("Jogos Ação/game.exe", "client");
    install.write("vorn/img/x.exe", "a picture");
    // Fingerprints data.grf from disk, so this must come after the file is written.
    store::writeConfigPairs({"data", store::fileFingerprint(install.root() / "data.grf")}, install.data(),
                            "vorn.system");
    // Only GAME_EXE differs between calls, so a different outcome can come only from the program
    // named.
    const auto configure = [&](const std::string& program) {
        store::writeConfigPairs({"URL_BASE", server.url(), "GRF_NAME", "data.grf", "HASH_SECURITY",
                                 store::fileFingerprint(install.data() / "vornsecurity.dll"), "GAME_EXE", program,
                                 "LOGIN_GAME", "0", "MAX_CLIENTS", "2"},
                                install.data());
    };
    const std::string pf = install.root().string();
    configure("Jogos Ação/game.exe");
    const auto started = runTool({"--program-folder", pf, "play", "--dry-run"});
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(
        started.out,
        "start " +
            platform::pathText((install.root() / platform::pathFromText("Jogos Ação/game.exe")).lexically_normal()) +
            " -1sak1\n");

    // This file exists in the installation, so the refusal is about where it lies and not about a
    // missing program.
    configure("vorn/img/x.exe");
    const auto refused = runTool({"--program-folder", pf, "play", "--dry-run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "stop " + store::textOf("282", "eng.json") + " (vorn/img/x.exe)\n");
    EXPECT_NE(install.read("vorn/vorn.log").find("Refused to start the game program"), std::string::npos);
}

TEST(ToolClient, ColourVersionAndDryRuns) {
    // Six digits gain a leading FF and come out in upper case: #00ff00 becomes FF00FF00.
    EXPECT_EQ(runTool({"color", "#00ff00"}).out, "FF00FF00\n");
    EXPECT_EQ(runTool({"color", "nothex"}).status, 1);
    EXPECT_EQ(runTool({"version"}).out, "1.0.0.0\n");
    // What the system's DNS facility would be asked, changing nothing.
    EXPECT_EQ(runTool({"flushdns", "--dry-run"}).out, test::kFlushDnsCommand + "\n");
    auto dns = runTool({"dns", "cloudflare", "--dry-run"});
    EXPECT_EQ(dns.status, 0);
    // Walks the output line by line, since the number of commands can vary; empty output passes
    // without entering the loop.
    size_t start = 0;
    while (start < dns.out.size()) {
        const size_t end = dns.out.find('\n', start);
        const std::string line = dns.out.substr(start, end - start);
        EXPECT_EQ(line.rfind(test::kDnsSetterPrefix, 0), 0u) << line;
        EXPECT_NE(line.find(" 1.1.1.1 1.0.0.1"), std::string::npos) << line;
        start = end + 1;
    }
    EXPECT_EQ(runTool({"dns", "quad9"}).status, 2);
}

}  // namespace
}  // namespace vorn
