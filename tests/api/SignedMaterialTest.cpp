// What the launcher remembers of the signed lists it accepted: kept twice, so one damaged copy
// does not undo the protection against replays of older lists.
#include <gtest/gtest.h>

#include "api/SignedMaterial.h"
#include "support/TempInstall.h"

namespace vorn::api {
namespace {

TEST(SignedMaterial, ADamagedRecordOfAcceptedListsKeepsTheProtection) {
    test::TempInstall install;
    signed_material::recordAcceptedList(signed_material::kUpdateList, 7);
    EXPECT_FALSE(signed_material::checkNotOlderList(signed_material::kUpdateList, 6));
    for (const char* damaged : {"vorn/vorn.accepted", "vorn/vorn.accepted.copy"}) {
        install.write(damaged, "{garbage");
        EXPECT_FALSE(signed_material::checkNotOlderList(signed_material::kUpdateList, 6)) << damaged;
        EXPECT_TRUE(signed_material::checkNotOlderList(signed_material::kUpdateList, 7)) << damaged;
        EXPECT_TRUE(install.exists(std::string(damaged) + ".damaged")) << damaged;
        signed_material::recordAcceptedList(signed_material::kUpdateList, 7);  // both copies again
    }
    EXPECT_NE(install.read("vorn/vorn.log").find("vorn.accepted"), std::string::npos);
}

}  // namespace
}  // namespace vorn::api
