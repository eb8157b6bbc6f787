// The offered release judged against this launcher and the record of its last install.
#include <gtest/gtest.h>

#include "startup/ReleaseOffer.h"
#include "support/TempInstall.h"

namespace vorn::startup {
namespace {

// A release labelled 1.1 that installs a 1.0 launcher: offered once, then never again, and the
// player is told once; a real 1.1 or a newer offer is offered again.
TEST(ReleaseOffer, AReleaseThatLeftTheLauncherAsItWasIsNotOfferedAgain) {
    test::TempInstall install;
    const struct {
        const char* offered;
        ReleaseState state;
    } plain[] = {{"1.0.0.0", ReleaseState::Current},  {"1.1.0.0", ReleaseState::Newer},
                 {"0.9.0.0", ReleaseState::NotNewer}, {"", ReleaseState::NotNewer},
                 {"1.1", ReleaseState::NotNewer},     {"garbage", ReleaseState::NotNewer}};
    for (const auto& c : plain) EXPECT_EQ(reviewOfferedRelease(c.offered, "1.0.0.0"), c.state) << c.offered;
    EXPECT_FALSE(takeReleaseMistakeNotice()) << "nothing was attempted";

    recordReleaseAttempt("1.1.0.0", "1.0.0.0");
    // The launcher started again still 1.0: the release did not install.
    EXPECT_EQ(reviewOfferedRelease("1.1.0.0", "1.0.0.0"), ReleaseState::DidNotInstall);
    EXPECT_TRUE(takeReleaseMistakeNotice());
    EXPECT_FALSE(takeReleaseMistakeNotice()) << "told once";
    EXPECT_EQ(reviewOfferedRelease("1.1.0.0", "1.0.0.0"), ReleaseState::DidNotInstall);
    // The server mends its release as a new version: offered.
    EXPECT_EQ(reviewOfferedRelease("1.2.0.0", "1.0.0.0"), ReleaseState::Newer);

    // An install that worked: the record goes once the launcher is that version.
    recordReleaseAttempt("1.2.0.0", "1.0.0.0");
    EXPECT_EQ(reviewOfferedRelease("1.2.0.0", "1.2.0.0"), ReleaseState::Current);
    EXPECT_FALSE(install.exists("vorn/vorn.releaseAttempt"));
    EXPECT_EQ(reviewOfferedRelease("1.1.0.0", "1.0.0.0"), ReleaseState::Newer) << "no record left";

    // A damaged record is no record.
    install.write("vorn/vorn.releaseAttempt", "{not json");
    EXPECT_EQ(reviewOfferedRelease("1.1.0.0", "1.0.0.0"), ReleaseState::Newer);
}

}  // namespace
}  // namespace vorn::startup
