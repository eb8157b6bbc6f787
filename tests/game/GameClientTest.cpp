/*
 * Starts, counts and kills a real child process made from a fake client program, and checks the
 * helpers around the game: colours, the folder code page, the tools program's fingerprint, library
 * clean-up and Base64 files. The client test reads what the child and the launcher leave in a
 * temporary install, the argument list and the enciphered record, and waits for the child's output
 * before comparing it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/Color.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/DnsSwitcher.h"
#include "game/GameClient.h"
#include "game/Processes.h"
#include "game/ToolsProgram.h"
#include "platform/CommandRunner.h"
#include "platform/Desktop.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramVersion.h"
#include "store/Base64File.h"
#include "store/Cipher.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/ToolsFile.h"
#include "support/Eventually.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;
namespace fs = std::filesystem;

using test::eventually;

// Puts the fake client into the install under a name of its own and kills it by that name at the
// end, even after a failed check. TearDown runs before the members are destroyed, so the kill
// comes while install still exists.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / name); }
    void TearDown() override {
        game::killProcesses(name);
        platform::setCommandRunner(nullptr);
        platform::setNetworkInterfaceSource(nullptr);
    }
    TempInstall install;
    // A unique executable name, so parallel test runs never count each other's clients.
    std::string name = platform::companionProgramName("fakegame" + std::to_string(platform::currentProcessId()));
};

TEST_F(ClientTest, StartsCountsKillsAndWaitsForARealClient) {
    platform::ChildProcess handle;
    uint32_t pid = 0;
    ASSERT_TRUE(game::startClient(name, "-t:pass word user  -1rag1", install.root().string(), handle, pid));
    ASSERT_TRUE(handle.valid());
    EXPECT_EQ(static_cast<uint32_t>(handle.pid()), pid);
    ASSERT_TRUE(eventually([&] { return install.exists("client-args.txt"); }));
    // The file can exist before its text is complete, so wait for the last argument as well.
    ASSERT_TRUE(eventually([&] { return install.read("client-args.txt").find("-1rag1") != std::string::npos; }));
    // The first line is the folder given to startClient; the arguments follow, split at blanks,
    // and the doubled blank before -1rag1 makes no empty one.
    EXPECT_EQ(test::textLines(install.read("client-args.txt")),
              install.root().string() + "\n-t:pass\nword\nuser\n-1rag1\n");

    const Json record = parseJson(store::decipher(install.read("vorn/client.os"), store::configKey()));
    ASSERT_EQ(record.size(), 2u);
    // PID comes first only because Json keeps members in the order they were added; sorted keys
    // would begin with DateTime.
    EXPECT_EQ(record.begin().key(), "PID");
    EXPECT_EQ(record["PID"], std::to_string(pid));
    EXPECT_TRUE(std::regex_match(record["DateTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << record["DateTime"];

    // Process names match without regard to case: the client runs under name and is found under
    // its capitals.
    const std::string upper = asciiUpper(name);
    EXPECT_EQ(game::countProcesses(upper), 1);
    EXPECT_TRUE(game::isProcessRunning(upper));
    // A bounded wait on a running client answers that it still runs and keeps the handle.
    EXPECT_FALSE(handle.waitFor(std::chrono::milliseconds(100)));
    EXPECT_TRUE(handle.valid());
    EXPECT_TRUE(game::killProcesses(name));
    // Seeing the exit empties the handle, which is why the second waitForExit below answers false.
    EXPECT_TRUE(game::waitForExit(handle));
    EXPECT_FALSE(handle.valid());
    EXPECT_EQ(game::countProcesses(name), 0);
    EXPECT_FALSE(game::isProcessRunning(name));
    EXPECT_FALSE(game::killProcesses(name));
    EXPECT_FALSE(game::waitForExit(handle)) << "no process: false at once";
}

TEST_F(ClientTest, MissingProgramStartsNothing) {
    platform::ChildProcess handle;
    // 77 is a marker: a failed start must leave the caller's pid as it was.
    uint32_t pid = 77;
    EXPECT_FALSE(game::startClient("no-such-game", "-1sak1", install.root().string(), handle, pid));
    EXPECT_EQ(pid, 77u);
    EXPECT_FALSE(handle.valid());
    EXPECT_FALSE(install.exists("vorn/client.os"));
    EXPECT_FALSE(game::startClient("", "", install.root().string(), handle, pid));
}

TEST(Utilities, ColoursFromText) {
    struct Case {
        const char* text;
        uint32_t color;
    } cases[] = {{" #00ff00 ", 0xFF00FF00u}, {"80FF0000", 0x80FF0000u}, {"ABC", 0x000FFABCu},
                 {"#000000", 0xFF000000u},   {"", 0x000000FFu},         {"#FFFFFFFF", 0xFFFFFFFFu}};
    // Outer blanks and a # are dropped, and fewer than eight digits get FF in front: 00ff00 reads
    // as FF00ff00, ABC as FFABC, that is 0x000FFABC. Eight digits carry their own alpha, as in
    // 80FF0000.
    for (const auto& c : cases) EXPECT_EQ(parseAlphaColor(c.text), c.color) << c.text;
    for (const char* bad : {"#zz0000", "red", "# 00ff00"}) {
        try {
            parseAlphaColor(bad);
            ADD_FAILURE() << bad;
        } catch (const ConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos);
        }
    }
}

TEST(Utilities, ToolsFileCodePage) {
    TempInstall install;
    const std::string folder = install.root().string();
    EXPECT_EQ(store::readFolderCodePage(folder), -1);
    struct Case {
        const char* json;
        int value;
    } cases[] = {
        {R"({"folderCp":"3"})", 3}, {R"({"folderCp":4})", 4}, {R"({"other":1})", -1}, {"[1]", -1}, {"junk", -1}};
    for (const auto& c : cases) {
        install.write("tools.json", c.json);
        EXPECT_EQ(store::readFolderCodePage(folder), c.value) << c.json;
    }
    // A file that is missing, not JSON or without the member gives -1, but a member whose text is
    // not a number throws, so callers must expect both.
    install.write("tools.json", R"({"folderCp":"x1"})");
    EXPECT_THROW(store::readFolderCodePage(folder), ConvertError);
}

TEST(Utilities, ToolsFingerprintAndClientLibraries) {
    TempInstall install;
    EXPECT_TRUE(game::isToolsProgramTrusted(store::Configuration::read())) << "no program and no expected fingerprint";
    // ... but with no program the button has nothing to start, and says why.
    EXPECT_NE(game::toolsProgramRefusal(store::Configuration::read()).reason().find("there is no vorn/vorntools"),
              std::string::npos);
    const std::string tools = "vorn/" + platform::companionProgramName("vorntools");
    install.write(tools, "tools program");
    EXPECT_NE(game::toolsProgramRefusal(store::Configuration::read()).reason().find("HASH_TOOLS"), std::string::npos);
    EXPECT_FALSE(game::isToolsProgramTrusted(store::Configuration::read()));
    // Names and values alternate in the list. The configuration is read anew for each check so
    // that it sees this write.
    store::writeConfigPairs({"HASH_TOOLS", store::fileFingerprint(install.root() / tools)}, install.data());
    EXPECT_TRUE(game::isToolsProgramTrusted(store::Configuration::read()));
    // The refusal tests true when there is nothing against starting the program.
    EXPECT_TRUE(game::toolsProgramRefusal(store::Configuration::read()));
    install.write(tools, "changed");
    EXPECT_FALSE(game::isToolsProgramTrusted(store::Configuration::read()));

    for (const char* dll : {"Resources.cps.dll", "msvcp100.dll", "sk4d.dll"}) install.write(dll, "x");
    install.write("other.dll", "keep");
    game::deleteClientLibraries();
    EXPECT_FALSE(install.exists("Resources.cps.dll"));
    EXPECT_FALSE(install.exists("msvcp100.dll"));
    EXPECT_FALSE(install.exists("sk4d.dll"));
    EXPECT_TRUE(install.exists("other.dll"));
    // The missing log below covers both calls: neither the first deletion nor this empty round
    // writes one.
    game::deleteClientLibraries();
    EXPECT_FALSE(install.exists("vorn/vorn.log")) << "nothing to delete, nothing logged";
}

TEST(Utilities, Base64ToFile) {
    TempInstall install;
    const std::string out = (install.root() / "module.dll").string();
    // Sixteen characters with one = of padding decode to eleven bytes.
    store::writeBase64File("aGVsbG8gd29ybGQ=", out);
    EXPECT_EQ(install.read("module.dll"), "hello world");
    store::writeBase64File("", out);
    EXPECT_EQ(install.read("module.dll"), "");
    EXPECT_THROW(store::writeBase64File("!!!not base64!!!", out), Error);
}

}  // namespace
}  // namespace vorn
