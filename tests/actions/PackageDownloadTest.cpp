#include <gtest/gtest.h>

#include "actions/PackageDownload.h"
#include "store/Language.h"
#include "support/TempInstall.h"

namespace vorn::actions {
namespace {

using Package = PackageDownload::Package;
using State = PackageDownload::State;

// The page's texts come from the shipped language tables (English unless the test picks another).
class PackageDownloadTest : public ::testing::Test {
protected:
    test::TempInstall install;
};

TEST_F(PackageDownloadTest, ProgressTexts) {
    const struct {
        int64_t length, received;
        const char* text;
    } cases[] = {{100, 0, "Download: 0% - 0 Bytes of 100 Bytes"},
                 {200, 1, "Download: 0% - 1 Bytes of 200 Bytes"},
                 {200, 3, "Download: 2% - 3 Bytes of 200 Bytes"} /* 1.5 to even */,
                 {200, 5, "Download: 2% - 5 Bytes of 200 Bytes"},
                 {1000, 995, "Download: 100% - 995 Bytes of 1000 Bytes"},
                 {3 << 20, 3 << 19, "Download: 50% - 1.5 MB of 3 MB"},
                 {0, 5 * 1024 + 1, "Download: 5 KB"},
                 {-1, 1023, "Download: 1023 Bytes"}};
    for (const auto& c : cases)
        EXPECT_EQ(PackageDownload::progressText(c.length, c.received), c.text) << c.length << "/" << c.received;
    store::writeLanguageSetting(2);
    EXPECT_EQ(PackageDownload::progressText(200, 100), "Descarga: 50% - 100 Bytes de 200 Bytes");
}

TEST_F(PackageDownloadTest, TheDataPackageShowsItsFinishedAnimationOnce) {
    PackageDownload d(Package::Data);
    const auto start = d.start();
    EXPECT_EQ(start.progressText, "Download: 0");
    EXPECT_TRUE(start.showBusyAnimation);
    EXPECT_EQ(start.buttonEnabled, false);
    EXPECT_TRUE(d.isRunning());
    EXPECT_FALSE(d.progress(1000, 500).showFinishedAnimation);
    EXPECT_TRUE(d.progress(1000, 996).showFinishedAnimation) << "shown as 100 %";
    EXPECT_FALSE(d.progress(1000, 1000).showFinishedAnimation) << "once";
    const auto end = d.finish(true, 1000, true, false, "");
    EXPECT_EQ(end.progressText, "Download finished - 1000 Bytes") << "the page says it has finished";
    EXPECT_EQ(end.buttonEnabled, true);
    EXPECT_FALSE(end.closeWindow);
    EXPECT_EQ(d.state(), State::Complete);
}

TEST_F(PackageDownloadTest, TheFilesPackageUnpacksAndClosesTheWindow) {
    PackageDownload d(Package::Files);
    EXPECT_FALSE(d.start().progressText.has_value());
    const auto whole = d.progress(10, 10);
    EXPECT_EQ(whole.progressText, "Extracting files...");
    EXPECT_EQ(whole.buttonEnabled, true);
    EXPECT_TRUE(d.finish(true, 10, true, false, "").closeWindow);
}

TEST_F(PackageDownloadTest, EndsThatAreNoSuccess) {
    const struct {
        bool cancelled;
        const char* error;
        const char* text;
        State state;
    } cases[] = {{true, "", "Download paused. Click the button to continue.", State::Paused},
                 {false, "HTTP 404", "Download failed: HTTP 404", State::Failed}};
    for (const auto& c : cases) {
        PackageDownload d(Package::Data);
        d.start();
        d.progress(0, 2048);
        const auto end = d.finish(false, -1, false, c.cancelled, c.error);
        EXPECT_EQ(end.progressText, c.text);
        EXPECT_EQ(end.buttonEnabled, true);
        EXPECT_EQ(d.state(), c.state);
        EXPECT_FALSE(d.isRunning());
    }
}

TEST_F(PackageDownloadTest, AnUnannouncedSizeEndsWithTheFilesSize) {
    PackageDownload d(Package::Data);
    d.start();
    EXPECT_EQ(d.finish(true, 4096, false, false, "").progressText, "Download finished - 4 KB");
}

}  // namespace
}  // namespace vorn::actions
