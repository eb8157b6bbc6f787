// What starting programs and opening files looks like on Windows: everything the desktop opens
// goes through the shell (ShellExecuteEx), programs too, with their parameters as one text.
#include <gtest/gtest.h>

#include "game/DnsSwitcher.h"
#include "game/GameClient.h"
#include "platform/CommandRunner.h"
#include "platform/Desktop.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::TempInstall;

TEST(WineClients, CountByTheirWindowsName) {
    GTEST_SKIP() << "Linux only: a Windows program run through Wine on Linux; on Windows the process table names every "
                    "program by its own .exe (ClientTest counts the stand-in client by it)";
}

TEST(OpenFile, EverythingGoesToTheShell) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    // The recorder takes the place of the real runner, so no window or program opens and each
    // request becomes one line of text.
    platform::setCommandRunner(recorder);
    install.write("readme.txt", "doc");
    fs::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / "setup.exe");
    const std::string root = platform::pathText(install.root());
    EXPECT_TRUE(platform::openFile("https://example.org/news", "", root));
    EXPECT_TRUE(platform::openFile("readme.txt", "", root));
    // The parameters follow the program's full path after one blank, and unlike on Linux this
    // program takes the same shell route as the document.
    EXPECT_TRUE(platform::openFile("setup.exe", "--lang br", root));
    // The missing file gives false and leaves no line, so four openFile calls record three;
    // openUrl and the cache flush make five.
    EXPECT_FALSE(platform::openFile("missing.txt", "", root));
    platform::openUrl("https://example.org/a b");
    game::flushDnsCache();
    // Relative names are joined to the folder with a backslash, while the web address is passed on
    // untouched.
    const std::string sep = "\\";
    EXPECT_EQ(recorder->lines(),
              (std::vector<std::string>{"shell default https://example.org/news",
                                        "shell default " + root + sep + "readme.txt",
                                        "shell default " + root + sep + "setup.exe --lang br",
                                        "shell open https://example.org/a b", "ipconfig /flushdns"}));
    platform::setCommandRunner(nullptr);
}

TEST(StartLoginClient, RecordsTheLoginAndStartsTheClientWithoutAShell) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(recorder);
    install.write("game&del x.exe", "client");
    install.write("vorn/img/x.exe", "sent as a picture");
    // Only a program of the program folder starts, never one below "vorn/" or outside.
    for (const char* refused : {"vorn\\img\\x.exe", "VORN./img/x.exe", "..\\outside.exe", "C:\\Windows\\notepad.exe"})
        game::startLoginClient(refused, "user", "p$w");
    EXPECT_TRUE(recorder->lines().empty());
    game::startLoginClient("game&del x.exe", "user", "p$w");
    platform::setCommandRunner(nullptr);
    ASSERT_EQ(recorder->lines().size(), 1u);
    EXPECT_EQ(recorder->lines()[0], platform::pathText(install.root() / "game&del x.exe") + " -t:p$w user -1rag1");
    EXPECT_EQ(store::readConfigValue("user", install.data(), "start.json"), "user");
    EXPECT_EQ(store::readConfigValue("pass", install.data(), "start.json"), "p$w");
}

}  // namespace
}  // namespace vorn
