// The launcher's own files, which nothing the server sends may replace: its program, its data
// folder's records, libraries and updater, and every file its shipped release lists.
#include <gtest/gtest.h>

#include "store/OwnFiles.h"
#include "support/TempInstall.h"

namespace vorn::store {
namespace {

TEST(OwnFiles, TheProgramItsRecordsAndEveryFileOfItsRelease) {
    test::TempInstall install;
    const struct {
        const char* relative;
        bool own;
    } always[] = {
        {"vornpatcher", true},          {"VornPatcher.EXE", true},    {"vorn/vorn.json", true},
        {"vorn/autoupdate.exe ", true}, {"vorn/lang/eng.json", true}, {"vorn/img/bg.png", false},
        {"data/ok.txt", false},         {"Qt6Core.dll", false},       {"vorn/vorn.files", true},
    };
    for (const auto& c : always) EXPECT_EQ(isLauncherOwnPath(c.relative), c.own) << c.relative;
    // The Windows package lists what it ships: its libraries and plug-ins are the launcher's.
    install.write("vorn/vorn.files", "vornpatcher.exe\r\nQt6Core.dll\nplatforms/qwindows.dll\nlibstdc++-6.dll\n");
    for (const char* relative : {"Qt6Core.dll", "QT6CORE.DLL", "platforms\\qwindows.dll", "./libstdc++-6.dll"})
        EXPECT_TRUE(isLauncherOwnPath(relative)) << relative;
    for (const char* relative : {"game.dll", "platforms/other.dll", "data/Qt6Core.dll"})
        EXPECT_FALSE(isLauncherOwnPath(relative)) << relative;
    EXPECT_FALSE(refuseLauncherOwnPath("Qt6Core.dll"));
}

}  // namespace
}  // namespace vorn::store
