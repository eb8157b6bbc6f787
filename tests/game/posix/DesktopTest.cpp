// What starting programs and opening files looks like off Windows: the desktop's opener, wine
// for Windows programs, and direct starts without a shell.
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include "common/Text.h"
#include "game/DnsSwitcher.h"
#include "game/GameClient.h"
#include "game/Processes.h"
#include "platform/CommandRunner.h"
#include "platform/Desktop.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "support/Eventually.h"
#include "support/TempInstall.h"

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawn below so
// that the child inherits this environment.
extern char** environ;

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::TempInstall;

TEST(WineClients, CountByTheirWindowsName) {
    TempInstall install;
    const std::string name = "fakegame" + std::to_string(::getpid());
    fs::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / name);
    // A Wine-run program shows its Windows path as its first argument.
    const std::string exeName = "Rag" + std::to_string(::getpid()) + ".exe";
    // Only the last part of this path is the name to match, so the backslash must count as a
    // separator although Linux does not treat it as one.
    const std::string argv0 = "C:\\Games\\" + exeName;
    std::string prog = (install.root() / name).string();
    // posix_spawn wants a list of non-const pointers ended by a null. They point into argv0, which
    // must therefore live until the call returns.
    std::vector<char*> argv = {const_cast<char*>(argv0.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    platform::ChildProcess child(pid);
    // The process table may not show the new program at once, so the count is polled. The real
    // file is named fakegame plus the pid, so a match proves that the first argument was used.
    ASSERT_TRUE(eventually([&] { return game::countProcesses(asciiUpper(exeName)) == 1; }));
    EXPECT_TRUE(game::killProcesses(exeName));
    // Waiting also collects the killed child, which would otherwise stay in the process table as a
    // zombie.
    EXPECT_TRUE(child.wait());
}

TEST(OpenFile, ProgramsRunDirectlyAndEverythingElseGoesToTheOpener) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(recorder);
    install.write("readme.txt", "doc");
    // The copy keeps the program's execute permission, which readme.txt does not have.
    fs::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / "setup");
    const std::string root = install.root().string();
    EXPECT_TRUE(platform::openFile("https://example.org/news", "", root));
    EXPECT_TRUE(platform::openFile("readme.txt", "", root));
    EXPECT_TRUE(platform::openFile("setup", "--lang br", root));
    EXPECT_TRUE(platform::openFile(root, "", root));
    // A missing file gives false and records nothing: four of the five openFile calls leave a
    // line, and openUrl and the cache flush bring the total to six.
    EXPECT_FALSE(platform::openFile("missing.txt", "", root));
    platform::openUrl("https://example.org/a b");
    game::flushDnsCache();
    EXPECT_EQ(recorder->lines(),
              (std::vector<std::string>{"xdg-open https://example.org/news", "xdg-open " + root + "/readme.txt",
                                        root + "/setup --lang br", "xdg-open " + root,
                                        "xdg-open https://example.org/a b", "resolvectl flush-caches"}));
    platform::setCommandRunner(nullptr);
}

TEST(StartLoginClient, RecordsTheLoginAndStartsTheClientWithoutAShell) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(recorder);
    install.write("game;rm -rf x", "client");
    install.write("vorn/img/x.exe", "sent as a picture");
    // Only a program of the program folder starts, never one below "vorn/" or outside.
    for (const char* refused : {"vorn/img/x.exe", "../outside", "/bin/sh", "missing"})
        game::startLoginClient(refused, "user", "p$w");
    EXPECT_TRUE(recorder->lines().empty());
    game::startLoginClient("game;rm -rf x", "user", "p$w");
    platform::setCommandRunner(nullptr);
    ASSERT_EQ(recorder->lines().size(), 1u);
    EXPECT_EQ(recorder->lines()[0], install.root().string() + "/game;rm -rf x -t:p$w user -1rag1");
    EXPECT_EQ(store::readConfigValue("user", install.data(), "start.json"), "user");
    EXPECT_EQ(store::readConfigValue("pass", install.data(), "start.json"), "p$w");
}

}  // namespace
}  // namespace vorn
