#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "startup/LauncherInstall.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn::startup {
namespace {

namespace fs = std::filesystem;

// The installation's files but its install lock, which stays once made.
std::map<std::string, std::string> installationFiles(const fs::path& program) {
    auto files = test::snapshotFiles(program);
    files.erase("vorn/autoupdate.lock");
    return files;
}
using test::snapshotFiles;
using test::TempDir;
using test::writeBytes;

// An installation with its old launcher files, and a newer release of them.
class LauncherInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(program / launcher, "OLD LAUNCHER");
        platform::setExecutable(program / launcher, true);
        writeBytes(program / "vorn" / "vorngrf", "OLD GRF TOOL");
        writeBytes(program / "vorn" / "lang" / "eng.json", "{}");
        writeBytes(program / "data.grf", "GAME DATA");
        writeBytes(next.path() / launcher, test::launcherProgram("NEW LAUNCHER", "2.0.0.0"));
        platform::setExecutable(next.path() / launcher, true);
        writeBytes(next.path() / "vorn" / "vorngrf", "NEW GRF TOOL");
        writeBytes(next.path() / "vorn" / platform::companionProgramName("autoupdate"), "NEW UPDATER");
        release = program / "vorn" / "launcher-2.0.zip";
        packLauncherRelease(next.path(), release, "2.0.0.0");
        before = snapshotFiles(program);
    }
    // The installation as the release leaves it.
    std::map<std::string, std::string> installed() const {
        auto files = before;
        files.erase("vorn/launcher-2.0.zip");
        for (const auto& [name, content] : snapshotFiles(next.path())) files[name] = content;
        return files;
    }
    const std::string launcher = platform::companionProgramName("vornpatcher");
    TempDir dir;
    fs::path program = dir.path();
    TempDir next;
    fs::path release;
    std::map<std::string, std::string> before;
};

// A start while an install goes: it waits for the install, recovers nothing meanwhile, and then
// hands over to the installed launcher; with no install going it recovers and goes on.
TEST_F(LauncherInstallTest, AStartDuringAnInstallWaitsAndChangesNothing) {
    EXPECT_EQ(settleLauncherInstall(program, std::chrono::milliseconds(0)), LauncherStart::Go);
    auto held = holdInstallLock(program, std::chrono::milliseconds(0));  // the updater's, going
    ASSERT_TRUE(held);
    const auto before = installationFiles(program);
    std::promise<void> waiting;
    LauncherStart decided = LauncherStart::Go;
    std::thread start(
        [&] { decided = settleLauncherInstall(program, std::chrono::minutes(1), [&] { waiting.set_value(); }); });
    waiting.get_future().wait();
    EXPECT_EQ(installationFiles(program), before) << "nothing is recovered while the install goes";
    held.reset();
    start.join();
    EXPECT_EQ(decided, LauncherStart::StartInstalled);
}

TEST_F(LauncherInstallTest, ACompleteInstallReplacesTheLaunchersFiles) {
    EXPECT_EQ(findLauncherRelease(program / "vorn"), release);
    const auto result = installLauncherRelease(release, program);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.installed.size(), 3u);
    EXPECT_EQ(snapshotFiles(program), installed());  // no journal, staging, old copies or release left
    // The executable permission travels with the release where the system has one.
    EXPECT_EQ(platform::isExecutable(program / launcher), platform::isExecutable(next.path() / launcher));
    EXPECT_FALSE(recoverLauncherInstall(program));
}

// A release packed against the one before holds only what changed (and the launcher, by which the
// updater finds it); installed, it leaves the unchanged files as they were.
TEST_F(LauncherInstallTest, AReleaseOfWhatChangedInstallsOverTheOneBefore) {
    TempDir previous, changed;
    for (const auto& [name, content] : snapshotFiles(next.path())) writeBytes(previous.path() / name, content);
    platform::setExecutable(previous.path() / launcher, true);
    writeBytes(previous.path() / "vorn" / "vorngrf", "GRF TOOL OF THE RELEASE BEFORE");
    const fs::path partial = program / "vorn" / "launcher-2.1.zip";
    fs::remove(release);
    writeBytes(next.path() / launcher, test::launcherProgram("NEW LAUNCHER", "2.1.0.0"));
    platform::setExecutable(next.path() / launcher, true);
    packLauncherRelease(next.path(), partial, "2.1.0.0", previous.path());
    EXPECT_EQ(findLauncherRelease(program / "vorn"), partial);
    const auto result = installLauncherRelease(partial, program);
    ASSERT_TRUE(result.ok) << result.error;
    auto installed = result.installed;
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"vorn/vorngrf", launcher}));
    EXPECT_EQ(test::readBytes(program / "vorn" / "vorngrf"), "NEW GRF TOOL");
    EXPECT_FALSE(fs::exists(program / "vorn" / platform::companionProgramName("autoupdate")))
        << "the updater was the same as in the release before";
    EXPECT_THROW(packLauncherRelease(next.path(), partial, "2.1.0.0", dir.path() / "missing"), std::exception);
}

// Every folder a file moved into, and the parent of every folder made for one, is durable before
// the journal says complete (a power cut on btrfs otherwise found the journal complete and new
// names lost, and the recovery then deleted the staged files).
TEST_F(LauncherInstallTest, TheFoldersRenamedIntoAreFlushedBeforeTheJournalSaysComplete) {
#ifdef _WIN32
    GTEST_SKIP() << "NTFS journals its names: a folder has nothing to flush";
#endif
    writeBytes(next.path() / "plugins" / "deep" / "new.dll", "NEW PLUGIN");
    packLauncherRelease(next.path(), release, "2.0.0.0");
    std::vector<std::string> flushed;
    platform::setDiskFlushObserver(
        [&](const fs::path& p) { flushed.push_back(fs::relative(p, program).generic_string()); });
    const auto result = installLauncherRelease(release, program);
    platform::setDiskFlushObserver({});
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<size_t> journalWrites;
    for (size_t i = 0; i < flushed.size(); ++i)
        if (flushed[i].rfind("vorn/.autoupdate.journal.", 0) == 0) journalWrites.push_back(i);  // its written copy
    ASSERT_GE(journalWrites.size(), 2u) << ::testing::PrintToString(flushed);
    const size_t complete = journalWrites[1];
    for (const std::string folder : {"plugins/deep", "plugins", ".", "vorn"}) {
        const auto at =
            std::find(flushed.begin() + static_cast<std::ptrdiff_t>(journalWrites[0]), flushed.end(), folder);
        EXPECT_LT(at - flushed.begin(), static_cast<std::ptrdiff_t>(complete))
            << folder << ::testing::PrintToString(flushed);
    }
}

TEST_F(LauncherInstallTest, ReleasesWithEntriesOutsideTheProgramFolderAreRefused) {
    for (const char* name :
         {"../evil", "/etc/evil", "vorn/../../evil", "vorn/autoupdate-staging/x", "vorn/autoupdate.journal"}) {
        SCOPED_TRACE(name);
        const fs::path bad = program / "vorn" / "bad.zip";
        writeBytes(bad, test::zipWith(name, "EVIL"));
        const auto result = installLauncherRelease(bad, program);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("Refused"), std::string::npos) << result.error;
        fs::remove(bad);
        EXPECT_EQ(snapshotFiles(program), before);
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil"));
    }
}

// Entries that name one file twice once normalised (or in another letter case, as Windows would
// see them), and entries named like the updater's old copies, refuse the release unchanged.
TEST_F(LauncherInstallTest, ReleasesNamingAFileTwiceOrTheUpdatersCopiesAreRefused) {
    const std::vector<std::vector<std::pair<std::string, std::string>>> releases = {
        {{"vornpatcher", "FIRST"}, {"./vornpatcher", "SECOND"}},
        {{"vorn/vorngrf", "FIRST"}, {"vorn//vorngrf", "SECOND"}},
        {{"vornpatcher", "FIRST"}, {"VornPatcher", "SECOND"}},
        {{"vornpatcher", "NEW"}, {"vornpatcher.autoupdate-old", "PLANTED"}},
    };
    for (const auto& entries : releases) {
        SCOPED_TRACE(entries.back().first);
        const fs::path bad = program / "vorn" / "bad.zip";
        writeBytes(bad, test::zipOf(entries));
        const auto result = installLauncherRelease(bad, program);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("Refused"), std::string::npos) << result.error;
        fs::remove(bad);
        EXPECT_EQ(snapshotFiles(program), before);
    }
}

// An old copy that cannot be removed yet (on Windows, the image of the updater still running;
// here a folder with content stands in for it) keeps the complete journal, and the next start
// finishes the removal.
TEST_F(LauncherInstallTest, AnOldCopyThatCannotGoYetIsRemovedAtTheNextStart) {
    writeBytes(program / "vorn" / "autoupdate.journal",
               R"({"state":"complete","files":[{"path":"vorn/vorngrf"}],"release":""})");
    writeBytes(program / "vorn" / "vorngrf.autoupdate-old" / "in-use", "X");
    EXPECT_TRUE(recoverLauncherInstall(program));
    EXPECT_TRUE(fs::exists(program / "vorn" / "autoupdate.journal")) << "kept until the old copy is gone";
    fs::remove(program / "vorn" / "vorngrf.autoupdate-old" / "in-use");  // the program exited
    EXPECT_TRUE(recoverLauncherInstall(program));
    EXPECT_FALSE(fs::exists(program / "vorn" / "vorngrf.autoupdate-old"));
    EXPECT_FALSE(fs::exists(program / "vorn" / "autoupdate.journal"));
    EXPECT_EQ(snapshotFiles(program), before);
}

// A journal the updater did not write (planted under its name by a server, say) is dropped at
// recovery without touching any file it names.
TEST_F(LauncherInstallTest, APlantedJournalDeletesNothing) {
    writeBytes(dir.path().parent_path() / "outside-victim", "VICTIM");
    const std::string victim = (dir.path().parent_path() / "outside-victim").string();
    const std::vector<std::string> journals = {
        R"({"state":"swapping","files":[{"path":")" + victim + R"(","existed":false}],"release":""})",
        R"({"state":"swapping","files":[{"path":"../outside-victim","existed":false}],"release":""})",
        R"({"state":"swapping","files":[{"path":"data.grf","existed":false},{"path":"../outside-victim","existed":false}]})",
        R"({"state":"complete","files":[{"path":"../outside-victim"}],"release":""})",
        R"({"state":"complete","files":[{"path":"data.grf"}],"release":"../../outside-victim"})",
        R"({"state":"complete","files":[],"release":"vorn.json"})",
        R"({"state":"swapping","files":[{"path":"vorn/./lang/eng.json","existed":false}]})",
    };
    writeBytes(program / "data.grf.autoupdate-old", "OLD DATA");
    writeBytes(program / "vorn" / "vorn.json", "[]");
    before = snapshotFiles(program);
    for (const auto& journal : journals) {
        SCOPED_TRACE(journal);
        writeBytes(program / "vorn" / "autoupdate.journal", journal);
        EXPECT_TRUE(recoverLauncherInstall(program));
        EXPECT_FALSE(fs::exists(program / "vorn" / "autoupdate.journal"));
        EXPECT_EQ(snapshotFiles(program), before);
        EXPECT_EQ(test::readBytes(dir.path().parent_path() / "outside-victim"), "VICTIM");
    }
    fs::remove(dir.path().parent_path() / "outside-victim");
}

TEST_F(LauncherInstallTest, AFailureHalfwayPutsEveryOldFileBack) {
    // "vorn/vorngrf" cannot be replaced: a folder with content stands in its way. The launcher
    // before it in the release has already been swapped when that fails.
    fs::remove(program / "vorn" / "vorngrf");
    writeBytes(program / "vorn" / "vorngrf" / "keep", "K");
    before = snapshotFiles(program);
    const auto result = installLauncherRelease(release, program);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("Rolled back"), std::string::npos) << result.error;
    EXPECT_EQ(snapshotFiles(program), before);
}

TEST_F(LauncherInstallTest, AKilledUpdaterLeavesTheOldOrTheNewLauncherNeverAMix) {
    // A release of many files, so that kills land while they move into place.
    for (int i = 0; i < 150; ++i) {
        writeBytes(program / "vorn" / "lib" / ("part" + std::to_string(i)), "old " + std::to_string(i));
        writeBytes(next.path() / "vorn" / "lib" / ("part" + std::to_string(i)), std::string(20000, 'n'));
    }
    packLauncherRelease(next.path(), release, "2.0.0.0");
    const fs::path updater = program / "vorn" / platform::companionProgramName("autoupdate");
    platform::copyFile(VORN_TEST_AUTOUPDATE, updater);
    before = snapshotFiles(program);
    auto after = installed();
    after["vorn/" + platform::companionProgramName("autoupdate")] = "NEW UPDATER";
    const std::string releaseBytes = test::readBytes(release);
    const std::string updaterBytes = test::readBytes(updater);

    auto runUpdater = [&](int killAfterMs) {
        platform::StartOptions options;
        options.argv = {platform::pathText(updater), "--no-start"};
        options.quiet = true;
        const auto pid = platform::startProcess(options);
        EXPECT_TRUE(pid.has_value());
        if (killAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            platform::killProcess(*pid);
        }
        return platform::waitForChild(*pid);
    };
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runUpdater(-1), 0);
    const int cleanMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    // On Windows the updater's own old image outlives its run; the next start removes it.
    recoverLauncherInstall(program);
    ASSERT_EQ(installationFiles(program), after);

    std::mt19937 random(20261214);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        // Back to the old installation with the release waiting.
        fs::remove_all(program);
        for (const auto& [name, content] : before) writeBytes(program / name, content);
        writeBytes(release, releaseBytes);
        writeBytes(updater, updaterBytes);
        platform::setExecutable(updater, true);
        runUpdater(static_cast<int>(random() % static_cast<unsigned>(std::max(1, cleanMs))));
        // What the launcher (or the updater's next run) does first at its start.
        recoverLauncherInstall(program);
        const auto now = installationFiles(program);
        if (now == before)
            ++sawOld;
        else if (now == after)
            ++sawNew;
        else {
            std::string differences;
            for (const auto& [name, content] : now)
                if (!before.count(name) || !after.count(name) ||
                    (before.at(name) != content && after.at(name) != content))
                    differences += " " + name;
            ADD_FAILURE() << "a mix of old and new files after a kill in round " << round << ":" << differences;
        }
    }
    EXPECT_EQ(sawOld + sawNew, 12);
}

}  // namespace
}  // namespace vorn::startup
