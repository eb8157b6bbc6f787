// The settings' actions change what an update run works on: each waits for no run, and says what
// it did in the player's language.
#include <gtest/gtest.h>

#include <chrono>

#include "actions/SettingsActions.h"
#include "game/GrfBackup.h"
#include "game/Processes.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "support/Eventually.h"
#include "support/GrfBytes.h"
#include "support/TempInstall.h"
#include "update/UpdateRun.h"

namespace vorn::actions {
namespace {

namespace msg = store::msg;

class SettingsActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.write("data.grf", test::grfArchive("CURRENT"));
        install.write("vorn/vorn.json", R"([{"id":1,"file":"a.vorn"}])");
        install.write("Custom GRF/alpha.grf", "ALPHA");
        game::GrfBackup::make("data.grf");
        install.write("data.grf", test::grfArchive("UPDATED"));
    }
    test::TempInstall install;
};

// A run going (here or in another program) holds the run lock: no action touches its files.
TEST_F(SettingsActionsTest, NothingChangesWhileARunGoes) {
    const struct {
        const char* what;
        SettingsNotice (*action)();
    } cases[] = {
        {"restore", [] { return SettingsActions::restoreBackup("data.grf"); }},
        {"reset", [] { return SettingsActions::resetUpdateList(); }},
        {"apply", [] { return SettingsActions::applyCustomArchive(0); }},
    };
    for (const auto& c : cases) {
        {
            auto otherProgram =
                platform::FileLock::acquire(install.data() / "update.lock", std::chrono::milliseconds(0));
            ASSERT_TRUE(otherProgram);
            EXPECT_EQ(c.action().key, msg::kAnotherRunGoing) << c.what;
        }
        {
            auto thisLauncher = update::UpdateRun::tryAcquireRunSlot();
            ASSERT_TRUE(thisLauncher);
            EXPECT_EQ(c.action().key, msg::kAnotherRunGoing) << c.what;
        }
        EXPECT_EQ(install.read("data.grf"), test::grfArchive("UPDATED")) << c.what;
        EXPECT_TRUE(install.exists("vorn/vorn.json")) << c.what;
        EXPECT_FALSE(install.exists("alpha.grf")) << c.what;
    }
}

// While the game runs, Restore and Reset change nothing under it and say so as the update check does.
TEST_F(SettingsActionsTest, RestoreAndResetWaitForTheGameToClose) {
    // The client's name as the system counts it (".exe" on Windows).
    const std::string program = "client-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                platform::pathText(std::filesystem::path(VORN_TEST_FAKE_CLIENT).extension());
    platform::copyFile(VORN_TEST_FAKE_CLIENT, install.root() / program);
    platform::setExecutable(install.root() / program, true);
    store::writeConfigPairs({"GAME_EXE", program}, install.data());
    platform::StartOptions options;
    options.argv = {platform::pathText(install.root() / program)};
    options.workingFolder = install.root();
    const auto pid = platform::startProcess(options);
    ASSERT_TRUE(pid);
    platform::reapInBackground(*pid);
    ASSERT_TRUE(test::eventually([&] { return game::countProcesses(program) > 0; }));
    EXPECT_EQ(SettingsActions::restoreBackup("data.grf").key, msg::kCloseClientsFirst);
    EXPECT_EQ(SettingsActions::resetUpdateList().key, msg::kCloseClientsFirst);
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("UPDATED"));
    EXPECT_TRUE(install.exists("vorn/vorn.json"));
    game::killProcesses(program);
    ASSERT_TRUE(test::eventually([&] { return game::countProcesses(program) == 0; }));
    EXPECT_EQ(SettingsActions::restoreBackup("data.grf").key, msg::kRestored);
}

TEST_F(SettingsActionsTest, EachSaysWhatItDid) {
    EXPECT_EQ(SettingsActions::restoreBackup("data.grf"),
              (SettingsNotice{msg::kRestored, store::playerText(msg::kRestored)}));
    EXPECT_EQ(install.read("data.grf"), test::grfArchive("CURRENT"));
    EXPECT_EQ(SettingsActions::restoreBackup("other.grf").key, msg::kNoBackup);

    install.write("vorn/vorn.json.pending", "[]");
    EXPECT_EQ(SettingsActions::resetUpdateList().key, msg::kUpdateListReset);
    EXPECT_FALSE(install.exists("vorn/vorn.json"));
    EXPECT_FALSE(install.exists("vorn/vorn.json.pending"));
    EXPECT_EQ(SettingsActions::resetUpdateList().key, msg::kUpdateListResetFailed) << "no ledger to delete";

    EXPECT_EQ(SettingsActions::applyCustomArchive(-1).key, msg::kSelectCustomArchive);
    EXPECT_EQ(SettingsActions::applyCustomArchive(0).key, msg::kCustomArchiveApplied);
    EXPECT_EQ(install.read("alpha.grf"), "ALPHA");
    EXPECT_EQ(SettingsActions::applyCustomArchive(0).key, msg::kCustomArchiveAlreadyApplied);
    const SettingsNotice removed = SettingsActions::removeCustomArchive(true);
    EXPECT_EQ(removed.text, store::playerText(msg::kCustomArchiveRemoved) + " alpha.grf" +
                                store::playerText(msg::kSuccessfully) + "!");
    EXPECT_FALSE(install.exists("alpha.grf"));
    EXPECT_EQ(SettingsActions::removeCustomArchive(false), SettingsNotice{}) << "none applied: nothing to say";
}

}  // namespace
}  // namespace vorn::actions
