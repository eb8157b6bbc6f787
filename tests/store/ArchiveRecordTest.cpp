// The main archive's record is kept twice: a damaged copy is recovered from its twin, so one lost
// write never makes the game's archive count as modified (and Play refuse) for good.
#include <gtest/gtest.h>

#include "store/ArchiveRecord.h"
#include "store/Fingerprint.h"
#include "support/GrfBytes.h"
#include "support/TempInstall.h"

namespace vorn::store {
namespace {

TEST(ArchiveRecord, ADamagedRecordIsRecoveredFromItsTwin) {
    test::TempInstall install;
    install.write("data.grf", test::grfArchive("GAME"));
    recordArchiveFingerprint("data", fileFingerprint(install.root() / "data.grf"));
    ASSERT_TRUE(install.exists("vorn/vorn.system.copy"));
    EXPECT_TRUE(isMainArchiveAsRecorded("data.grf"));

    // One copy damaged (a lost write): the twin holds, and the record is whole again.
    install.write("vorn/vorn.system", "half a reco");
    EXPECT_TRUE(isMainArchiveAsRecorded("data.grf"));
    EXPECT_EQ(recordedArchiveFingerprint("data"), fileFingerprint(install.root() / "data.grf"));
    EXPECT_TRUE(install.exists("vorn/vorn.system.damaged"));

    // Both damaged: the record says nothing, as before there was a twin.
    install.write("vorn/vorn.system", "damaged");
    install.write("vorn/vorn.system.copy", "damaged too");
    EXPECT_FALSE(isMainArchiveAsRecorded("data.grf"));

    // A record that is missing stays missing: its twin does not bring it back.
    recordArchiveFingerprint("data", fileFingerprint(install.root() / "data.grf"));
    std::filesystem::remove(install.data() / "vorn.system");
    EXPECT_EQ(recordedArchiveFingerprint("data"), "");
    alignArchiveRecordTwin();
    EXPECT_FALSE(install.exists("vorn/vorn.system.copy"));
}

}  // namespace
}  // namespace vorn::store
