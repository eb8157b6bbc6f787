// The main archive's backup: made whole or not at all, made again when cut short, and restored
// together with the records that describe it.
#include <gtest/gtest.h>

#include "game/GrfBackup.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/GrfBytes.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using game::GrfBackup;
using test::grfArchive;

class GrfBackupTest : public ::testing::Test {
protected:
    // Records the main archive's fingerprint as a merge leaves it.
    void recordArchive() {
        store::writeConfigPairs({"data", store::fileFingerprint(install.root() / "data.grf")}, install.data(),
                                "vorn.system");
    }
    test::TempInstall install;
};

TEST_F(GrfBackupTest, ABackupHoldsTheArchiveAndItsRecordsOrTheirAbsence) {
    install.write("data.grf", grfArchive("V1"));
    recordArchive();
    EXPECT_TRUE(GrfBackup::isNeeded("data.grf"));
    GrfBackup::make("data.grf");
    EXPECT_TRUE(GrfBackup::isComplete("data.grf"));
    EXPECT_FALSE(GrfBackup::isNeeded("data.grf"));
    EXPECT_EQ(install.read("backupGrf/data.grf"), grfArchive("V1"));
    EXPECT_EQ(install.read("backupGrf/vorn.system"), install.read("vorn/vorn.system"));
    EXPECT_FALSE(install.exists("backupGrf/vorn.json")) << "no ledger then, none in the backup";
}

// A backup cut short (killed mid-copy) is not complete: it is made again, and Restore refuses it
// without touching the installation.
TEST_F(GrfBackupTest, ACutBackupIsMadeAgainAndNeverRestored) {
    install.write("data.grf", grfArchive(std::string(5000, 'g')));
    install.write("backupGrf/data.grf", grfArchive(std::string(5000, 'g')).substr(0, 3000));
    EXPECT_FALSE(GrfBackup::isComplete("data.grf"));
    install.write("data.grf", grfArchive("GOOD CURRENT"));
    EXPECT_EQ(GrfBackup::restore("data.grf").value(), GrfBackup::Restore::NoBackup);
    EXPECT_EQ(install.read("data.grf"), grfArchive("GOOD CURRENT"));

    EXPECT_TRUE(GrfBackup::isNeeded("data.grf"));
    GrfBackup::make("data.grf");
    EXPECT_EQ(install.read("backupGrf/data.grf"), grfArchive("GOOD CURRENT"));
    EXPECT_EQ(GrfBackup::restore("data.grf").value(), GrfBackup::Restore::Restored);
}

// After updates, Restore brings back the archive, its fingerprint record and the ledger as they
// were, and removes records the backup did not have: the next run applies every later update.
TEST_F(GrfBackupTest, RestoreBringsBackTheArchiveWithItsRecords) {
    install.write("data.grf", grfArchive("BEFORE UPDATES"));
    recordArchive();
    const std::string recordBefore = install.read("vorn/vorn.system");
    GrfBackup::make("data.grf");
    install.write("data.grf", grfArchive("AFTER UPDATES"));
    recordArchive();
    install.write("vorn/vorn.json", R"([{"id":1,"file":"p1.grf"}])");
    install.write("vorn/vorn.json.pending", "12\nstale");

    EXPECT_EQ(GrfBackup::restore("data.grf").value(), GrfBackup::Restore::Restored);
    EXPECT_EQ(install.read("data.grf"), grfArchive("BEFORE UPDATES"));
    EXPECT_EQ(install.read("vorn/vorn.system"), recordBefore);
    EXPECT_FALSE(install.exists("vorn/vorn.json"));
    EXPECT_FALSE(install.exists("vorn/vorn.json.pending"));
}

// A backup of an archive that does not match its own record (taken of an archive a killed merge
// had left half changed) is never restored, and is made again.
TEST_F(GrfBackupTest, ABackupThatItsRecordDoesNotDescribeIsNotUsed) {
    install.write("data.grf", grfArchive("RECORDED"));
    recordArchive();
    install.write("data.grf", grfArchive("HALF MERGED"));  // the record still names the other
    GrfBackup::make("data.grf");
    EXPECT_FALSE(GrfBackup::isComplete("data.grf"));
    EXPECT_TRUE(GrfBackup::isNeeded("data.grf"));
    // Made again it would be no better: the start makes none until the archive is the recorded one.
    EXPECT_FALSE(GrfBackup::describesArchive("data.grf"));
    install.write("data.grf", grfArchive("CURRENT"));
    EXPECT_EQ(GrfBackup::restore("data.grf").value(), GrfBackup::Restore::NoBackup);
    EXPECT_EQ(install.read("data.grf"), grfArchive("CURRENT"));
}

// A restore cut short after the archive and before the records: its journal makes the next start
// finish it, so the archive and its records belong together again.
TEST_F(GrfBackupTest, ARestoreCutShortIsFinishedAtTheNextStart) {
    install.write("data.grf", grfArchive("BACKED UP"));
    recordArchive();
    const std::string backedUpRecord = install.read("vorn/vorn.system");
    GrfBackup::make("data.grf");
    install.write("data.grf", grfArchive("LATER"));
    recordArchive();
    install.write("vorn/vorn.json", R"([{"id":1,"file":"p1.grf"}])");
    // What the kill left: the journal, the archive back, the records not yet.
    install.write("vorn/restore.journal", R"({"archive":"data.grf"})");
    install.write("data.grf", grfArchive("BACKED UP"));
    GrfBackup::finishInterruptedRestore();
    EXPECT_EQ(install.read("vorn/vorn.system"), backedUpRecord);
    EXPECT_FALSE(install.exists("vorn/vorn.json"));
    EXPECT_FALSE(install.exists("vorn/restore.journal"));
    EXPECT_TRUE(store::isMainArchiveAsRecorded("data.grf"));
    // A journal naming a place outside the installation restores nothing.
    install.write("vorn/restore.journal", R"({"archive":"../elsewhere.grf"})");
    GrfBackup::finishInterruptedRestore();
    EXPECT_FALSE(install.exists("vorn/restore.journal"));
}

TEST_F(GrfBackupTest, RestoreReportsAMissingBackupAndAFailedCopy) {
    install.write("data.grf", grfArchive("CURRENT"));
    EXPECT_EQ(GrfBackup::restore("data.grf").value(), GrfBackup::Restore::NoBackup);
    GrfBackup::make("data.grf");
    // A restore that cannot write reports the failure.
    std::filesystem::remove(install.root() / "data.grf");
    std::filesystem::create_directories(install.root() / "data.grf" / "in the way");
    const auto failed = GrfBackup::restore("data.grf");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.reason().empty());
}

// Without the main archive only the records are kept, at every start.
TEST_F(GrfBackupTest, WithoutTheArchiveTheRecordsAreKept) {
    install.write("vorn/vorn.json", "[]");
    EXPECT_TRUE(GrfBackup::isNeeded("absent.grf"));
    GrfBackup::make("absent.grf");
    EXPECT_EQ(install.read("backupGrf/vorn.json"), "[]");
    EXPECT_FALSE(install.exists("backupGrf/absent.grf"));
    EXPECT_TRUE(GrfBackup::isNeeded("absent.grf"));
}

// An archive of version 0x101-0x103 (its table has no length and runs to the file's end) is
// backed up once, not at every start.
TEST_F(GrfBackupTest, AnArchiveOfAnOlderVersionIsBackedUpOnce) {
    std::string header = std::string("Master of Magic", 15) + std::string(1, '\0') + std::string(14, '\0');
    const auto le32 = [](uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    header += le32(16) + le32(0) + le32(7 + 1) + le32(0x103);  // table offset, seed, count, version
    install.write("data.grf", header + std::string(16, 'B') + std::string(40, 'T'));
    recordArchive();
    ASSERT_TRUE(GrfBackup::isNeeded("data.grf"));
    GrfBackup::make("data.grf");
    EXPECT_TRUE(GrfBackup::isComplete("data.grf"));
    EXPECT_FALSE(GrfBackup::isNeeded("data.grf"));
}

}  // namespace
}  // namespace vorn
