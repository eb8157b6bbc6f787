// A real update run (vorn-tool update with our GRF library and program) killed at random moments
// and then run to its end must leave the installation exactly as one uninterrupted run does.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "Grf.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/Eventually.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string packedGrf(const test::TempDir& dir, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [file, content] : files) test::writeBytes(dir.path() / name / file, content);
    vorngrf::pack(dir.path() / name, dir.path() / (name + ".grf"));
    return test::readBytes(dir.path() / (name + ".grf"));
}

std::string packedVorn(const test::TempDir& dir, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [file, content] : files) test::writeBytes(dir.path() / name / file, content);
    const auto archive = dir.path() / (name + ".vorn");
    EXPECT_EQ(test::runTool({"pack", archive.string(), (dir.path() / name).string()}).status, 0);
    return test::readBytes(archive);
}

// Content that compresses badly, so merges and unpacking take a measurable time.
std::string noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// A fresh program folder with the real GRF companions and the main archive before any update.
void prepareInstall(const fs::path& root, const std::string& mainArchive) {
    fs::create_directories(root / "vorn");
    fs::copy(VORN_TEST_ASSETS_DIR "/vorn", root / "vorn",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    test::installGrfTool(root / "vorn");
    test::writeBytes(root / "data.grf", mainArchive);
}

std::vector<std::string> updateArgs(const fs::path& root, const std::string& url) {
    return {VORN_TEST_TOOL, "--program-folder", root.string(), "update", url, "--lang", "eng.json"};
}

// Runs vorn-tool update to its end.
test::ToolResult runUpdate(const fs::path& root, const std::string& url) {
    const auto args = updateArgs(root, url);
    return test::runProgram(VORN_TEST_TOOL, std::vector<std::string>(args.begin() + 1, args.end()));
}

// Starts vorn-tool update with its output discarded; the process id (0 when it did not start).
platform::ProcessId startUpdate(const fs::path& root, const std::string& url) {
    platform::StartOptions options;
    options.argv = updateArgs(root, url);
    options.quiet = true;
    return platform::startProcess(options).value_or(0);
}

// Kills the run at once, as a power cut or the task manager would.
void killRun(platform::ProcessId pid) {
    platform::killProcess(pid);
    platform::waitForChild(pid);
}

// The installation as a player would see it: every file's bytes, except that GRF archives count
// by their entries' contents (a merge repeated after a kill may leave unreachable bytes), the log
// is left out, and the recorded fingerprint of the main archive must match the archive.
std::map<std::string, std::string> installedState(const fs::path& root) {
    auto files = test::snapshotFiles(root);
    files.erase("vorn/vorn.log");
    for (auto& [name, bytes] : files) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".grf") != 0) continue;
        std::string contents;
        const auto path = root / name;
        for (const auto& e : vorngrf::readArchive(path).entries)
            contents += e.name + "=" +
                        ((e.flags & vorngrf::IsFile) ? vorngrf::loadContent(path, e) : std::string("(folder)")) + "\n";
        bytes = contents;
    }
    EXPECT_EQ(store::readConfigValue("data", root / "vorn", "vorn.system"), store::fileFingerprint(root / "data.grf"));
    files.erase("vorn/vorn.system");
    // Its twin holds the same record (its bytes, enciphered anew, differ from run to run too).
    EXPECT_EQ(store::readConfigValue("data", root / "vorn", "vorn.system.copy"),
              store::fileFingerprint(root / "data.grf"));
    files.erase("vorn/vorn.system.copy");
    // Sizes and digests keep a difference readable.
    for (auto& [name, bytes] : files)
        bytes = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
    return files;
}

class KilledUpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        mainArchive = packedGrf(dir, "base", {{"data\\a.txt", "A0"}, {"data\\keep.txt", noise(200000, 1)}});
        server.setList(R"([{"id":1,"gfile":"u1.grf","atype":"grf","engine":0},
                           {"id":2,"gfile":"u2.vorn","atype":"folder"},
                           {"id":3,"gfile":"patches/u3.grf","atype":"grf","engine":1},
                           {"id":4,"gfile":"u4.vorn","atype":"folder"},
                           {"id":5,"gfile":"u5.grf","atype":"grf","engine":0},
                           {"id":6,"gfile":"u6.vorn","atype":"folder"}])");
        server.setFile("u1.grf", packedGrf(dir, "u1", {{"data\\a.txt", "A1"}, {"data\\big1.bin", noise(1500000, 2)}}));
        server.setFile("u2.vorn",
                       packedVorn(dir, "u2", {{"System/info.txt", "two"}, {"System/big2.bin", noise(1500000, 3)}}));
        server.setFile("patches/u3.grf",
                       packedGrf(dir, "u3", {{"data\\b.txt", "B3"}, {"data\\big3.bin", noise(1500000, 4)}}));
        server.setFile("u4.vorn",
                       packedVorn(dir, "u4", {{"System/info.txt", "four"}, {"readme.txt", noise(1000000, 5)}}));
        server.setFile("u5.grf", packedGrf(dir, "u5", {{"data\\a.txt", "A5"}, {"data\\big1.bin", noise(500000, 6)}}));
        server.setFile("u6.vorn", packedVorn(dir, "u6", {{"System/six.txt", "six"}}));

        const fs::path clean = dir.path() / "clean";
        prepareInstall(clean, mainArchive);
        const auto started = Clock::now();
        auto run = runUpdate(clean, server.url());
        cleanTime = Clock::now() - started;
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        expected = installedState(clean);
        ASSERT_FALSE(expected.at("vorn/vorn.json").empty());
    }

    test::TempDir dir;
    test::UpdateServer server;
    std::string mainArchive;
    Clock::duration cleanTime{};
    std::map<std::string, std::string> expected;
};

TEST_F(KilledUpdateRun, EndsLikeACleanRunWithNoDebris) {
    const unsigned seed = std::random_device{}();
    std::mt19937 gen(seed);
    const auto cleanUs = std::chrono::duration_cast<std::chrono::microseconds>(cleanTime).count();
    std::uniform_int_distribution<long long> moment(0, cleanUs);
    for (int kill = 0; kill < 20; ++kill) {
        const fs::path root = dir.path() / ("killed" + std::to_string(kill));
        prepareInstall(root, mainArchive);
        const long long at = moment(gen);
        const auto pid = startUpdate(root, server.url());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        killRun(pid);

        auto again = runUpdate(root, server.url());
        ASSERT_EQ(again.status, 0) << "seed " << seed << ", kill after " << at << " us\n" << again.out << again.err;
        EXPECT_EQ(installedState(root), expected) << "seed " << seed << ", kill after " << at << " us";
        // Only to keep the disk small: on Windows a process the system is still ending may hold
        // its image a moment longer (the temporary folder goes with the test anyway).
        std::error_code ec;
        fs::remove_all(root, ec);
    }
}

// Killed while later updates wait, fetched ahead, for an earlier one to arrive and be applied.
TEST_F(KilledUpdateRun, BetweenADownloadAheadAndItsApplication) {
    const fs::path root = dir.path() / "killed";
    prepareInstall(root, mainArchive);
    server.setHeld("u2.vorn", true);
    const auto pid = startUpdate(root, server.url());
    ASSERT_GT(pid, 0);
    const auto staging = root / "vorn" / "staging";
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(staging / "update-3.grf") && fs::exists(staging / "update-4.vorn")) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    killRun(pid);
    server.setHeld("u2.vorn", false);
    ASSERT_TRUE(fs::exists(staging / "update-3.grf")) << "update 3 was fetched ahead of update 2";

    auto again = runUpdate(root, server.url());
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(installedState(root), expected);
}

// The merge program ends with the run that started it: left running, it could still be starting
// when the next run repairs the archive, and then write into it beside that run's own merge.
TEST(KilledMergeProgram, EndsWithTheRunThatStartedIt) {
    test::TempDir dir;
    test::UpdateServer server;
    const fs::path root = dir.path() / "install";
    fs::create_directories(root / "vorn");
    fs::copy(VORN_TEST_ASSETS_DIR "/vorn", root / "vorn",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    test::installGrfStandIns(root / "vorn");
    test::writeBytes(root / "data.grf", "MAIN-");
    server.setList(R"([{"id":1,"gfile":"u1.grf","atype":"grf","engine":1}])");
    server.setFile("u1.grf", "SLOWTOOL");  // the stand-in writes its process id, then waits 30 s

    const auto run = startUpdate(root, server.url());
    ASSERT_GT(run, 0);
    const auto pidFile = root / "data.grf.pid";
    std::string line;
    ASSERT_TRUE(test::eventually(
        [&] {
            line = platform::fileExists(pidFile) ? test::readBytes(pidFile) : std::string();
            return !line.empty() && line.back() == '\n';
        },
        std::chrono::seconds(60)))
        << "the merge program did not start";
    const platform::ProcessId merger = std::stoll(line);
    killRun(run);

    const auto running = [&] {
        for (const auto& p : platform::listProcesses())
            if (p.pid == merger) return true;
        return false;
    };
    EXPECT_TRUE(test::eventually([&] { return !running(); }, std::chrono::seconds(10)))
        << "the merge program outlived the run that started it";
    EXPECT_EQ(test::readBytes(root / "data.grf"), "MAIN-");
}

}  // namespace
}  // namespace vorn
