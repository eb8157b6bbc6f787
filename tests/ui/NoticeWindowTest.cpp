#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UiSupport.h"
#include "net/Downloader.h"
#include "platform/CommandRunner.h"
#include "store/EncipheredFile.h"
#include "support/PackageServer.h"
#include "support/PrepServer.h"
#include "support/SystemCommands.h"
#include "support/TempInstall.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"

namespace vorn::ui {
namespace {

using test::pattern;
using test::pumpUntil;

TEST(NoticeWindowProgress, PercentagesRoundHalvesToEvenAndUnknownLengthsCountWhatArrived) {
    test::TempInstall install;  // the shipped language tables
    const struct {
        int64_t length, received;
        const char* text;
    } cases[] = {
        {1000, 995, "Download: 100% - 995 Bytes of 1000 Bytes"},  // 99.5 % already reads 100
        {1000, 985, "Download: 98% - 985 Bytes of 1000 Bytes"},   // 98.5 % rounds to the even 98
        {1000, 0, "Download: 0% - 0 Bytes of 1000 Bytes"},
        {-1, 5000, "Download: 4.88 KB"},
        {0, 1023, "Download: 1023 Bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoticeWindow::progressText(c.length, c.received).toStdString(), c.text);
}

class NoticeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is flat: a name, then its value. Both package pages get the same server, so one
        // set of server fields steers either download.
        store::writeConfigPairs({"URL_DATA", site.url(), "URL_DATA_SERVER", site.url()}, install.data());
    }
    // The runner is set for the whole process, so it is put back here; otherwise a recorder would
    // stay in place for the next test.
    void TearDown() override { platform::setCommandRunner(nullptr); }
    // Clicks the page's button and waits for the download's end.
    bool download(QPushButton* button) {
        // The spy exists before the click, so an end reported at once is counted too. It is new
        // for each call, so a count of 1 means this download and not an earlier one.
        QSignalSpy ended(&notice, &NoticeWindow::downloadEnded);
        button->click();
        // Running out of the 30 seconds gives false just as a failed download does. Tests that
        // expect a failure therefore also look at the label or the files.
        if (!pumpUntil([&] { return ended.count() == 1; }, 30000)) return false;
        return ended.at(0).at(0).toBool();
    }
    // Members are destroyed in reverse order: the window goes first, then the server it talks to,
    // and the folder last.
    test::TempInstall install;
    test::PackageServer site;
    NoticeWindow notice;
};

TEST_F(NoticeWindowTest, TheDataPackageArrivesWithItsProgressAndTheFinishedAnimation) {
    test::writeBytes(install.data() / "img" / "down_ok.json",
                     R"({"v":"5.5.2","fr":10,"ip":0,"op":5,"w":10,"h":10,"layers":[]})");
    notice.openDataPackagePage();
    ASSERT_TRUE(download(notice.dataButton()));
    EXPECT_EQ(install.read("data.grf"), site.content);
    EXPECT_EQ(notice.dataProgressLabel()->text().toStdString(),
              "Download finished - " + net::Downloader::formatFileSize(static_cast<int64_t>(site.content.size())));
    EXPECT_EQ(notice.dataAnimation()->kind(), AnimatedPicture::Kind::Lottie);
    EXPECT_FALSE(install.exists("vorn/incoming/data.grf.part"));
}

TEST_F(NoticeWindowTest, WithoutALengthThePageSaysWhatArrived) {
    site.withoutLength = true;
    notice.openDataPackagePage();
    ASSERT_TRUE(download(notice.dataButton()));
    EXPECT_EQ(notice.dataProgressLabel()->text().toStdString(),
              "Download finished - " + net::Downloader::formatFileSize(static_cast<int64_t>(site.content.size())));
    EXPECT_EQ(install.read("data.grf"), site.content);
}

TEST_F(NoticeWindowTest, AnErrorStatusIsAFailedDownloadAndTheOldFileStays) {
    // The older archive must outlive the failure, so the body of an error answer may not end up
    // under its name.
    install.write("data.grf", "THE PLAYER'S ARCHIVE");
    site.status = 404;
    notice.openDataPackagePage();
    EXPECT_FALSE(download(notice.dataButton()));
    EXPECT_TRUE(notice.dataProgressLabel()->text().startsWith("Download failed: "))
        << notice.dataProgressLabel()->text().toStdString();
    EXPECT_EQ(install.read("data.grf"), "THE PLAYER'S ARCHIVE");
    // The button has to come back after a failure, or the player could not try again.
    EXPECT_TRUE(notice.dataButton()->isEnabled());
}

TEST_F(NoticeWindowTest, TooLittleDiskSpaceStartsNothing) {
    site.tooBig = true;
    notice.openDataPackagePage();
    EXPECT_FALSE(download(notice.dataButton()));
    EXPECT_TRUE(notice.dataProgressLabel()->text().contains("Not enough free disk space"))
        << notice.dataProgressLabel()->text().toStdString();
    EXPECT_FALSE(install.exists("data.grf"));
}

TEST_F(NoticeWindowTest, ABrokenTransferResumesToTheSameBytes) {
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "the server continues" : "the server starts over");
        std::filesystem::remove(install.root() / "data.grf");
        site.allowRanges = ranges;
        site.breakAfter = site.content.size() / 2;
        site.ranges.clear();
        notice.openDataPackagePage();
        EXPECT_FALSE(download(notice.dataButton()));
        EXPECT_TRUE(install.exists("vorn/incoming/data.grf.part"));
        EXPECT_FALSE(install.exists("data.grf"));
        ASSERT_TRUE(download(notice.dataButton()));
        EXPECT_EQ(install.read("data.grf"), site.content);
        EXPECT_EQ(site.rangesSeen().at(1).empty(), false);  // the second click asked to continue
    }
}

TEST_F(NoticeWindowTest, CancelKeepsThePartAndClosingAsksFirst) {
    site.content = pattern(2000000);  // about 120 pieces, 50 ms each: long enough to stop halfway
    site.pieceDelayMs = 50;
    notice.openDataPackagePage();
    QSignalSpy ended(&notice, &NoticeWindow::downloadEnded);
    notice.dataButton()->click();
    ASSERT_TRUE(pumpUntil([&] {
        return notice.dataProgressLabel()->text().contains("%") && notice.dataProgressLabel()->text() != "Download: 0%";
    }));
    // Closing while it runs asks; "No" keeps it going.
    notice.close();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }));
    box->button(QMessageBox::No)->click();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.isDownloading());
    notice.cancelDownload();
    ASSERT_TRUE(pumpUntil([&] { return ended.count() == 1; }));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    EXPECT_EQ(notice.dataProgressLabel()->text(), "Download paused. Click the button to continue.");
    EXPECT_TRUE(install.exists("vorn/incoming/data.grf.part"));
    site.pieceDelayMs = 0;
    ASSERT_TRUE(download(notice.dataButton()));
    EXPECT_EQ(install.read("data.grf"), site.content);
}

TEST_F(NoticeWindowTest, TheFilesPackageIsUnpackedAndTheWindowCloses) {
    site.content = test::zipWith("data/restored.txt", "RESTORED");
    site.withoutLength = true;
    notice.openFilesPackagePage();
    QSignalSpy ended(&notice, &NoticeWindow::downloadEnded);
    notice.filesButton()->click();
    EXPECT_FALSE(notice.filesButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(install.read("data/restored.txt"), "RESTORED");
    EXPECT_FALSE(install.exists("files.zip"));
    EXPECT_FALSE(install.exists("vorn/incoming/files.zip"));
    EXPECT_TRUE(notice.isHidden());
}

TEST_F(NoticeWindowTest, TheAdvertisementAndItsLink) {
    auto runner = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(runner);
    test::LoopbackServer pictures;
    // The picture is made here: Qt is used on this thread only, never on the server's.
    const std::string green = [] {
        test::TempDir dir;
        test::writePicture(dir.path() / "a.png", 8, 8, Qt::green);
        return test::readBytes(dir.path() / "a.png");
    }();
    pictures.http().Get(R"(/ad\.(png|PNG))", [green](const httplib::Request&, httplib::Response& res) {
        res.set_content(green, "image/png");
    });
    pictures.start();
    const struct {
        const char* ad;
        const char* link;
        bool shown;
        std::string opened;  // the opener's line, or empty: nothing opens
    } cases[] = {
        {"/ad.png", "https://example.org/offer", true, test::kOpenerPrefix + "https://example.org/offer"},
        {"/ad.png", "file:///etc/passwd", true, ""},  // only web pages open
        {"/ad.PNG", "", false, ""},                   // the extension is compared as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ad);
        store::writeConfigPairs({"IMAGE_ADS", pictures.url() + c.ad, "LINK_IMAGE_ADS", c.link}, install.data());
        QSignalSpy shown(&notice, &NoticeWindow::advertisementShown);
        notice.openAdvertisementPage();
        EXPECT_EQ(notice.windowModality(), Qt::ApplicationModal);
        if (!c.shown) {
            // Nothing was fetched: nothing is on its way either.
            EXPECT_TRUE(notice.advertisementPicture()->isHidden());
            EXPECT_EQ(shown.count(), 0);
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return shown.count() == 1; }));
        EXPECT_FALSE(notice.advertisementPicture()->picture().isNull());
        // The square picture keeps its shape: fitted and centred, not stretched to the page.
        const QImage drawn = notice.advertisementPicture()->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::green));
        EXPECT_NE(drawn.pixelColor(5, drawn.height() / 2), QColor(Qt::green));
        const size_t before = runner->lines().size();
        QTest::mouseClick(notice.advertisementPicture(), Qt::LeftButton, {}, QPoint(5, 5));
        if (!c.opened.empty())
            EXPECT_EQ(runner->lines().back(), c.opened);
        else
            EXPECT_EQ(runner->lines().size(), before);
        notice.hide();
    }
}

// The close buttons of the pages show their whole cross (no padding eats it).
TEST_F(NoticeWindowTest, TheCloseButtonsAreWhole) {
    const auto buttons = notice.findChildren<QPushButton*>();
    int checked = 0;
    for (QPushButton* button : buttons) {
        if (button->objectName() != "closePage" && button->objectName() != "closeAdvertisement") continue;
        ++checked;
        const QImage drawn = button->grab().toImage();
        // Counts nearly white pixels, the strokes of the cross. A clipped cross leaves too few of
        // them.
        int light = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qGray(drawn.pixel(x, y)) > 200) ++light;
        EXPECT_GT(light, 15) << "the cross is cut away";
    }
    // Guards the loop itself: if the object names changed, no button would be examined and the
    // test would pass without checking anything.
    EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace vorn::ui
