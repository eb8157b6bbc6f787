/*
 * Tests starting and supervising the game client, plus the helpers around it, inside a temporary
 * install folder. The process tests copy a fake client under a name unique to the run, start it
 * for real, then find, kill and reap it. Tests of commands handed to the system install a
 * recording runner and compare the command lines instead. The remaining tests give files or text
 * to the helpers and check the result or the exception. Runner and dispatcher are process-wide, so
 * whoever installs one takes it out again.
 */
#include <gtest/gtest.h>
#include <spawn.h>

#include <chrono>
#include <regex>
#include <thread>

#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CommandRunner.h"
#include "platform/Process.h"
#include "platform/UiDispatcher.h"
#include "store/ConfiFile.h"
#include "store/CryptString4D.h"
#include "support/TempInstall.h"

// POSIX leaves this declaration to the program; posix_spawn below needs it to pass the environment
// on.
extern char** environ;

namespace vorn {
namespace {

using test::TempInstall;
namespace fs = std::filesystem;

// Waits up to two seconds for a condition.
template <typename F>
bool Eventually(F&& f) {
    for (int i = 0; i < 200; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return f();
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On POSIX copy_file carries the permission bits over, so the copy can be executed.
        fs::copy_file(VORN_TEST_FAKE_CLIENT, install.Root() / name);
    }
    void TearDown() override {
        // A test that stopped halfway may leave its client running. The result is ignored, since
        // false only means that none was left.
        TClientManager::KillProcessByName(name);
        platform::SetCommandRunner(nullptr);
        platform::SetNetworkInterfaceSource(nullptr);
    }
    // Members are destroyed after TearDown, so the client is killed before its folder object goes
    // away.
    TempInstall install;
    // A unique executable name, so parallel test runs never count each other's clients.
    std::string name = "fakegame" + std::to_string(::getpid());
};

TEST_F(ClientTest, StartsCountsKillsAndWaitsForARealClient) {
    platform::ChildProcess handle;
    uint32_t pid = 0;
    // The doubled space must not produce an empty argument: the client receives four, each on its
    // own line of the file checked below.
    ASSERT_TRUE(TClientManager::ExecuteClient(name, "-t:pass word user  -1rag1", install.Root().string(), 1, handle, pid));
    ASSERT_TRUE(handle.Valid());
    EXPECT_EQ(static_cast<uint32_t>(handle.Pid()), pid);
    ASSERT_TRUE(Eventually([&] { return install.Exists("client-args.txt"); }));
    // The file exists before it is fully written, so wait for the last argument before comparing
    // the whole content.
    ASSERT_TRUE(Eventually([&] { return install.Read("client-args.txt").find("-1rag1") != std::string::npos; }));
    EXPECT_EQ(install.Read("client-args.txt"), install.Root().string() + "\n-t:pass\nword\nuser\n-1rag1\n");

    const Json record = ParseJson(TCryptString::Crypt("D", install.Read("vorn/client.os"), ConfigKey()));
    ASSERT_EQ(record.size(), 2u);
    // In a sorted object DateTime would come first; finding PID there shows that insertion order
    // is kept. The number is stored as text.
    EXPECT_EQ(record.begin().key(), "PID");
    EXPECT_EQ(record["PID"], std::to_string(pid));
    // ISO 8601 in UTC, with exactly three digits of milliseconds.
    EXPECT_TRUE(std::regex_match(record["DateTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << record["DateTime"];

    // The file on disk has a lower-case name, so finding it by the upper-case one shows that
    // matching ignores case.
    const std::string upper = AsciiUpper(name);
    EXPECT_EQ(TClientManager::CountProcessInstances(upper), 1);
    EXPECT_TRUE(TClientManager::IsProcessRunning(upper));
    EXPECT_TRUE(TClientManager::KillProcessByName(name));
    // A killed child stays in the process table until its parent reaps it. Waiting does that and
    // empties the handle, so it comes before the count is expected to be 0.
    EXPECT_TRUE(TClientManager::WaitForProcessExit(handle));
    EXPECT_FALSE(handle.Valid());
    EXPECT_EQ(TClientManager::CountProcessInstances(name), 0);
    EXPECT_FALSE(TClientManager::IsProcessRunning(name));
    EXPECT_FALSE(TClientManager::KillProcessByName(name));
    EXPECT_FALSE(TClientManager::WaitForProcessExit(handle)) << "no process: false at once";
}

TEST_F(ClientTest, MissingProgramStartsNothing) {
    platform::ChildProcess handle;
    // A marker value: a failed start must leave the caller's pid as it was.
    uint32_t pid = 77;
    EXPECT_FALSE(TClientManager::ExecuteClient("no-such-game", "-1sak1", install.Root().string(), 1, handle, pid));
    EXPECT_EQ(pid, 77u);
    EXPECT_FALSE(handle.Valid());
    EXPECT_FALSE(install.Exists("vorn/client.os"));
    EXPECT_FALSE(TClientManager::ExecuteClient("", "", install.Root().string(), 1, handle, pid));
}

TEST_F(ClientTest, WineRunClientsCountByTheirWindowsName) {
    // A Wine-run program shows its Windows path as its first argument.
    const std::string exeName = "Rag" + std::to_string(::getpid()) + ".exe";
    // posix_spawn takes the program path and the first argument separately, so the fake client can
    // run under one name and show another.
    const std::string argv0 = "C:\\Games\\" + exeName;
    std::string prog = (install.Root() / name).string();
    // The list must end in a null pointer. The cast only satisfies the signature; posix_spawn does
    // not modify the strings.
    std::vector<char*> argv = {const_cast<char*>(argv0.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Handing the pid to a ChildProcess allows Wait to reap the child at the end.
    platform::ChildProcess child(pid);
    // Nothing on disk has this name, so a match can only come from the part of the first argument
    // after the last backslash.
    ASSERT_TRUE(Eventually([&] { return TClientManager::CountProcessInstances(AsciiUpper(exeName)) == 1; }));
    EXPECT_TRUE(TClientManager::KillProcessByName(exeName));
    EXPECT_TRUE(child.Wait());
}

TEST(ExecuteFile, ProgramsRunDirectlyAndEverythingElseGoesToTheOpener) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::SetCommandRunner(recorder);
    install.Write("readme.txt", "doc");
    // An executable file, unlike readme.txt, so it is started directly and receives its arguments.
    fs::copy_file(VORN_TEST_FAKE_CLIENT, install.Root() / "setup");
    const std::string root = install.Root().string();
    EXPECT_TRUE(TClientManager::ExecuteFile("https://example.org/news", "", root, 1));
    EXPECT_TRUE(TClientManager::ExecuteFile("readme.txt", "", root, 1));
    EXPECT_TRUE(TClientManager::ExecuteFile("setup", "--lang br", root, 1));
    // A folder goes to the opener as well, although folders usually carry the execute bit on
    // POSIX.
    EXPECT_TRUE(TClientManager::ExecuteFile(root, "", root, 1));
    EXPECT_FALSE(TClientManager::ExecuteFile("missing.txt", "", root, 1));
    TClientManager::OpenURL("https://example.org/a b");
    TClientManager::FlushDNS();
    // Comparing the complete list also shows that missing.txt produced no command.
    EXPECT_EQ(recorder->Lines(), (std::vector<std::string>{"xdg-open https://example.org/news", "xdg-open " + root + "/readme.txt",
                                                           root + "/setup --lang br", "xdg-open " + root,
                                                           "xdg-open https://example.org/a b", "resolvectl flush-caches"}));
    platform::SetCommandRunner(nullptr);
}

TEST(OpenHex1rag1, RecordsTheLoginAndStartsTheClientWithoutAShell) {
    TempInstall install;
    auto recorder = std::make_shared<platform::RecordingCommandRunner>();
    platform::SetCommandRunner(recorder);
    // The semicolon, spaces and dollar sign mean something to a shell. They must reach the command
    // line as they are, neither split nor expanded.
    TClientManager::OpenHex1rag1("game;rm -rf x", "user", "p$w");
    // Taken out before the checks, because a failing ASSERT returns at once and would leave the
    // recorder installed.
    platform::SetCommandRunner(nullptr);
    ASSERT_EQ(recorder->Lines().size(), 1u);
    EXPECT_EQ(recorder->Lines()[0], install.Root().string() + "/game;rm -rf x -t:p$w user -1rag1");
    EXPECT_EQ(GetConfigValue("user", install.Data(), "start.json"), "user");
    EXPECT_EQ(GetConfigValue("pass", install.Data(), "start.json"), "p$w");
}

TEST(Utilities, ColoursFromText) {
    // Outer spaces and the leading # are dropped, and text shorter than eight digits gets FF put
    // in front. Six digits thus become opaque: 00ff00 gives FF00FF00. ABC becomes FFABC, read as
    // 0x000FFABC, and empty text becomes just FF.
    struct Case {
        const char* text;
        uint32_t color;
    } cases[] = {{" #00ff00 ", 0xFF00FF00u}, {"80FF0000", 0x80FF0000u}, {"ABC", 0x000FFABCu}, {"#000000", 0xFF000000u},
                 {"", 0x000000FFu},          {"#FFFFFFFF", 0xFFFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(TClientManager::StringToAlphaColor(c.text), c.color) << c.text;
    // Only outer spaces are trimmed; one after the # makes the text invalid.
    for (const char* bad : {"#zz0000", "red", "# 00ff00"}) {
        try {
            TClientManager::StringToAlphaColor(bad);
            // ADD_FAILURE does not leave the test, so the remaining samples are still tried.
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
        }
    }
}

TEST(Utilities, ToolsFileCodePage) {
    TempInstall install;
    const std::string folder = install.Root().string();
    EXPECT_EQ(TClientManager::GetJSONValueCP(folder), -1);
    // The value may be text or a number. A missing key, an array and unreadable JSON all give -1,
    // the same as having no file.
    struct Case {
        const char* json;
        int value;
    } cases[] = {{R"({"folderCp":"3"})", 3}, {R"({"folderCp":4})", 4}, {R"({"other":1})", -1}, {"[1]", -1}, {"junk", -1}};
    for (const auto& c : cases) {
        install.Write("tools.json", c.json);
        EXPECT_EQ(TClientManager::GetJSONValueCP(folder), c.value) << c.json;
    }
    // A value that is present but not an integer raises, unlike the cases above.
    install.Write("tools.json", R"({"folderCp":"x1"})");
    EXPECT_THROW(TClientManager::GetJSONValueCP(folder), ConvertError);
}

TEST(Utilities, VersionAndMachineId) {
    EXPECT_TRUE(std::regex_match(TClientManager::GetFileVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
    // The same identifier that the command socket registers under.
    EXPECT_EQ(TClientManager::GetUniqueID(), GetMachineId());
}

TEST(Utilities, ToolsFingerprintAndClientLibraries) {
    TempInstall install;
    EXPECT_TRUE(TClientManager::IsVornToolsHash()) << "no program and no expected fingerprint";
    install.Write("vorn/vorntools", "tools program");
    EXPECT_FALSE(TClientManager::IsVornToolsHash());
    // The expected fingerprint comes from the file's present content, so the rewrite below makes
    // the check fail again.
    SaveConfigPairs({"HASH_TOOLS", FileFingerprint(install.Data() / "vorntools")}, install.Data());
    EXPECT_TRUE(TClientManager::IsVornToolsHash());
    install.Write("vorn/vorntools", "changed");
    EXPECT_FALSE(TClientManager::IsVornToolsHash());

    for (const char* dll : {"Resources.cps.dll", "msvcp100.dll", "sk4d.dll"}) install.Write(dll, "x");
    // Neither the extension nor the folder decides what is deleted, so an unrelated library has to
    // survive.
    install.Write("other.dll", "keep");
    TClientManager::DeleteDlls();
    EXPECT_FALSE(install.Exists("Resources.cps.dll"));
    EXPECT_FALSE(install.Exists("msvcp100.dll"));
    EXPECT_FALSE(install.Exists("sk4d.dll"));
    EXPECT_TRUE(install.Exists("other.dll"));
    TClientManager::DeleteDlls();
    EXPECT_FALSE(install.Exists("vorn/vorn.log")) << "nothing to delete, nothing logged";
}

TEST(Utilities, Base64ToFile) {
    TempInstall install;
    const std::string out = (install.Root() / "module.dll").string();
    TClientManager::Base64ToDll("aGVsbG8gd29ybGQ=", out);
    EXPECT_EQ(install.Read("module.dll"), "hello world");
    // Empty text is valid: it replaces the 11 bytes written before with an empty file.
    TClientManager::Base64ToDll("", out);
    EXPECT_EQ(install.Read("module.dll"), "");
    EXPECT_THROW(TClientManager::Base64ToDll("!!!not base64!!!", out), Error);
}

TEST(Utilities, DelayKeepsTheUiThreadServing) {
    auto ui = std::make_shared<platform::LoopDispatcher>();
    platform::InstallUiDispatcher(ui);
    int ran = 0;
    // The join guarantees that the work is queued before the pause begins. It can then run only if
    // Delay itself pumps the queue.
    std::thread worker([&] { ui->Queue([&] { ++ran; }); });
    worker.join();
    const auto start = std::chrono::steady_clock::now();
    platform::Delay(200);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ran, 1) << "queued work ran during the pause";
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    // From here on a pause of five seconds has to give up early, because the application is
    // ending.
    ui->SetTerminating();
    const auto start2 = std::chrono::steady_clock::now();
    platform::Delay(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start2, std::chrono::seconds(2)) << "ends early when the application ends";
    platform::InstallUiDispatcher(nullptr);
}

}  // namespace
}  // namespace vorn
