// On Windows a short (8.3) name is another name of the same file: the own-file rules know the
// launcher's files by either.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/Paths.h"
#include "store/OwnFiles.h"
#include "support/TempInstall.h"

namespace vorn::store {
namespace {

// The file's short name as the system gives it (empty when it gives none).
std::wstring shortNameOf(const std::filesystem::path& file) {
    const DWORD size = ::GetShortPathNameW(file.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring buffer(size, L'\0');
    const DWORD written = ::GetShortPathNameW(file.c_str(), buffer.data(), size);
    buffer.resize(written);
    return std::filesystem::path(buffer).filename().native();
}

TEST(ShortNames, AreTheLaunchersOwnFilesToo) {
    test::TempInstall install;
    install.write("vornpatcher.exe", "LAUNCHER");
    install.write("vorn/autoupdate.exe", "UPDATER");
    install.write("vorn/vorn.accepted", "{}");
    install.write("data/long-named-texture.bmp", "GAME");
    const std::wstring launcher = shortNameOf(install.root() / "vornpatcher.exe");
    const std::wstring updater = shortNameOf(install.data() / "autoupdate.exe");
    const std::wstring accepted = shortNameOf(install.data() / "vorn.accepted");
    if (launcher.empty() || launcher == L"vornpatcher.exe") GTEST_SKIP() << "this drive gives no short names";
    EXPECT_NE(launcher.find(L'~'), std::wstring::npos);
    EXPECT_TRUE(isLauncherOwnPath(std::filesystem::path(launcher)));
    EXPECT_TRUE(isLauncherOwnPath(std::filesystem::path(L"vorn") / updater));
    EXPECT_TRUE(isLauncherOwnFileName(platform::pathText(updater)));
    EXPECT_TRUE(isLauncherOwnFileName(platform::pathText(accepted)));
    // A game file's short name is still the game's.
    const std::wstring texture = shortNameOf(install.root() / "data" / "long-named-texture.bmp");
    EXPECT_FALSE(isLauncherOwnPath(std::filesystem::path(L"data") / texture));
    // A name that exists nowhere stays as given.
    EXPECT_FALSE(isLauncherOwnPath("NEWFIL~1.DAT"));
}

}  // namespace
}  // namespace vorn::store
