// A second copy of the launcher, started as a player starts it, ends at once (status 0) and leaves the
// running copy alone. POSIX only: it starts the real launcher program with its own environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/SingleInstance.h"
#include "store/EncipheredFile.h"
#include "support/Eventually.h"
#include "support/TempInstall.h"

extern char** environ;

namespace vorn::ui {
namespace {

pid_t startLauncher(const std::string& program, const std::string& runtimeDir) {
    // These three come first and the inherited copies are left out below, so no name appears
    // twice.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("HOME=", 0) != 0)
            env.push_back(v);
    }
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must be complete before this loop and must
    // not change until the spawn.
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output and error streams go nowhere, which keeps its messages out of the test's
    // report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(SingleInstance, SecondCopyEndsAtOnceAndLeavesTheFirstAlone) {
    test::TempInstall install;
    test::TempDir runtime;
    // A server that takes connections but never answers keeps the first copy in its splash.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    store::writeConfigPairs({"URL_BASE", "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}, install.data());
    std::filesystem::copy_file(VORN_TEST_LAUNCHER, install.root() / "vornpatcher");
    const std::string program = (install.root() / "vornpatcher").string();
    const pid_t first = startLauncher(program, runtime.path().string());
    ASSERT_GT(first, 0);
    // The first copy holds its game folder's lock and answers at its activation address.
    const std::string name = platform::SingleInstanceLock::nameForFolder("VornPatcher", install.root());
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(runtime.path() / (name + ".lock.show")); }));
    const auto start = std::chrono::steady_clock::now();
    const pid_t second = startLauncher(program, runtime.path().string());
    int status = 0;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first copy still runs";

    // Another game folder's launcher (another server's) runs beside it, with a lock of its own.
    test::TempDir otherGame;
    std::filesystem::copy(install.root(), otherGame.path() / "game", std::filesystem::copy_options::recursive);
    const std::string otherName = platform::SingleInstanceLock::nameForFolder("VornPatcher", otherGame.path() / "game");
    EXPECT_NE(otherName, name);
    const pid_t other = startLauncher((otherGame.path() / "game" / "vornpatcher").string(), runtime.path().string());
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(runtime.path() / (otherName + ".lock.show")); }));
    EXPECT_EQ(::waitpid(other, &status, WNOHANG), 0) << "the other folder's copy runs";
    for (pid_t p : {first, other}) {
        ::kill(p, SIGKILL);
        ::waitpid(p, &status, 0);
    }
    ::close(silent);
}

TEST(SingleInstance, OneNamePerGameFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "a" / "b");
    const auto name = [](const std::filesystem::path& p) {
        return platform::SingleInstanceLock::nameForFolder("VornPatcher", p);
    };
    EXPECT_EQ(name(dir.path() / "a"), name(dir.path() / "a" / ""));
    EXPECT_EQ(name(dir.path() / "a"), name(dir.path() / "a" / "b" / ".."));
    EXPECT_EQ(name(dir.path() / "a"), name(dir.path() / "." / "a"));
    EXPECT_NE(name(dir.path() / "a"), name(dir.path() / "a" / "b"));
    EXPECT_EQ(name(dir.path() / "a").rfind("VornPatcher-", 0), 0u);
    EXPECT_EQ(name(dir.path() / "a").size(), std::string("VornPatcher-").size() + 12);
}

// Without a runtime folder the lock lives in a folder of this user's alone: one that others may
// write into (made beforehand by someone else, or opened up) is not used.
TEST(SingleInstanceLockPlace, AFolderOfThisUsersAloneWithoutARuntimeFolder) {
    test::TempDir dir;
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    ::setenv("HOME", (dir.path() / "home").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "home");
    const auto own = dir.path() / ("vorn-" + std::to_string(::getuid()));
    const auto first = platform::SingleInstanceLock::lockPath("VornPatcher");
    EXPECT_EQ(first.parent_path(), own);
    EXPECT_EQ(std::filesystem::status(own).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Opened to everyone (as a folder another user planted would be): the home's folder instead.
    std::filesystem::permissions(own, std::filesystem::perms::all);
    const auto second = platform::SingleInstanceLock::lockPath("VornPatcher");
    EXPECT_EQ(second.parent_path(), dir.path() / "home" / ".vorn-run");
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
    if (savedTmp.empty()) ::unsetenv("TMPDIR");
    ::setenv("HOME", savedHome.c_str(), 1);
    if (!saved.empty()) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace vorn::ui
