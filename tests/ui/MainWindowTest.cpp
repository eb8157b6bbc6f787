#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMediaPlayer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "MainWindowFixture.h"
#include "UiSupport.h"
#include "platform/Files.h"
#include "platform/MachineId.h"
#include "platform/ProgramVersion.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/LayoutGuide.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/StatusLabel.h"
#include "update/VornArchive.h"

namespace vorn::ui {
namespace {

using test::pumpUntil;
using test::TempInstall;
using test::writePicture;

TEST_P(MainWindowTest, WithoutAStyleEveryPlaceTakesItsDefault) {
    writeConfig();
    create();
    EXPECT_EQ(window->size(), QSize(1200, 720));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    auto* settingsHost = control<QWidget>("settingsHost");
    EXPECT_EQ(settingsHost->geometry(), QRect(0, 0, 597, 0));
    EXPECT_TRUE(settingsHost->isHidden());
    EXPECT_EQ(window->skin().settingsWidth, 597);
    EXPECT_EQ(control<LoginPanel>("loginPanel")->geometry(), QRect(463, 120, 312, 185));
    for (const char* name : {"statusLabel", "newsArea", "liveArea", "videoArea", "newVersionIndicator"})
        EXPECT_EQ(control<QWidget>(name)->geometry(), QRect(0, 0, 0, 0)) << name;
    EXPECT_TRUE(control("progressPicture")->picture().isNull());
    // The buttons a player needs are there as plain buttons; the others wait for their pictures.
    for (const char* name : {"minimizeButton", "settingsButton", "closeButton", "playButton", "refreshButton"})
        EXPECT_TRUE(control(name)->isHitTestable() && !control(name)->plainText().isEmpty()) << name;
    for (const char* name : {"toolsButton", "linkButton1", "linkButton16"})
        EXPECT_FALSE(control(name)->isHitTestable()) << name;
    EXPECT_EQ(control("closeButton")->geometry(), QRect(1200 - 44, 8, 36, 28));
    EXPECT_FALSE(control("playButton")->isEnabled());
    // No colour: the empty text is 000000FF, a colour without alpha.
    EXPECT_EQ(control<StatusLabel>("statusLabel")->textColor().rgba(), 0x000000FFu);
    EXPECT_EQ(control<StatusLabel>("statusLabel")->horizontalAlignment(), Qt::AlignHCenter);
    EXPECT_TRUE(logLines().empty());
}

// A skin larger than the screen's usable part (here 3840 x 1620 on 1920 x 1080) is drawn at the
// scale that fits, every place and button with it, and the window opens inside the screen.
TEST_P(MainWindowTest, ASkinLargerThanTheScreenIsScaledToFitIt) {
    writeConfig();
    picture("close.png", 40, 40);
    picture("play.png", 200, 60);
    writeStyle({"SCREEN_W",      "3840",     "SCREEN_H", "1620",         "CLOSE_NAME", "close.png",     "CLOSE_X",
                "3780",          "CLOSE_Y",  "10",       "BUTTON_PLAY",  "play.png",   "BUTTON_PLAY_X", "3600",
                "BUTTON_PLAY_Y", "1540",     "STATUS_X", "100",          "STATUS_Y",   "1500",          "STATUS_W",
                "2000",          "STATUS_H", "40",       "BOX_CONFIG_W", "1000"});
    createAndShow();
    const QRect area = window->screen()->availableGeometry();
    EXPECT_DOUBLE_EQ(window->skin().scale, 0.5);
    EXPECT_EQ(window->size(), QSize(1920, 810));
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "the whole window is on the screen";
    EXPECT_EQ(control("closeButton")->geometry(), QRect(1890, 5, 20, 20));
    EXPECT_EQ(control("playButton")->geometry(), QRect(1800, 770, 100, 30));
    EXPECT_EQ(control<QWidget>("statusLabel")->geometry(), QRect(50, 750, 1000, 20));
    EXPECT_EQ(window->skin().settingsWidth, 500);
    for (const char* name : {"closeButton", "playButton"})
        EXPECT_TRUE(window->rect().contains(control(name)->geometry())) << name;
    // The button's picture is drawn at the same scale (once the run is over: Play is faded during it).
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    const QImage shot = control("playButton")->grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 15), QColor(Qt::red));
}

// A strict key that is missing costs its own button, never the ones after it.
TEST_P(MainWindowTest, AStrictKeyMissingCostsOnlyThatButton) {
    writeConfig();
    for (int n = 1; n <= 4; ++n) picture("b" + std::to_string(n) + ".png", 30 + n, 20);
    picture("rect_config_l.png", 4, 4);
    writeStyle({"SCREEN_W",     "900",    "SCREEN_H",  "600", "BUTTON_NAME1",   "b1.png",
                "BUTTON_X1",    "10",     "BUTTON_Y1", "20",  "BUTTON_ACTION1", "https://example.org/",
                "BUTTON_NAME2", "b2.png", "BUTTON_X2", "-5",  "BUTTON_Y2",      "40",
                "BUTTON_NAME3", "b3.png", "BUTTON_Y3", "60",  "BUTTON_NAME4",   "b4.png",
                "BUTTON_X4",    "1",      "BUTTON_Y4", "1"});
    create();
    EXPECT_EQ(window->size(), QSize(900, 600));
    EXPECT_EQ(control("linkButton1")->geometry(), QRect(10, 20, 31, 20));
    EXPECT_TRUE(control("linkButton1")->isHitTestable());
    EXPECT_EQ(window->skin().linkActions[0], "https://example.org/");
    EXPECT_EQ(control("linkButton2")->geometry(), QRect(-5, 40, 32, 20));  // negative places stay
    EXPECT_FALSE(control("linkButton3")->isHitTestable());
    EXPECT_TRUE(control("linkButton3")->picture().isNull());
    EXPECT_TRUE(control("linkButton4")->isHitTestable());
    EXPECT_EQ(control("linkButton4")->geometry(), QRect(1, 1, 34, 20));
    EXPECT_FALSE(control("settingsLeftPanel")->picture().isNull());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("BUTTON_X3"), std::string::npos) << lines[0];
}

TEST_P(MainWindowTest, StatusColourAndAlignment) {
    writeConfig();
    const struct {
        const char* color;
        const char* align;
        QRgb expectedColor;
        Qt::Alignment expectedAlign;
    } cases[] = {
        {"#FFFFFF", "0", 0xFFFFFFFFu, Qt::AlignLeft},
        {" #00ff00 ", "2", 0xFF00FF00u, Qt::AlignRight},
        {"80FF0000", "3", 0x80FF0000u, Qt::AlignHCenter},    // 3 keeps the design alignment
        {"#123456", "left", 0xFF123456u, Qt::AlignHCenter},  // not a number: the default, centre
    };
    for (const auto& c : cases) {
        writeStyle({"STATUS_COLOR", c.color, "STATUS_ALIGN", c.align, "STATUS_X", "5", "STATUS_Y", "6", "STATUS_W",
                    "300", "STATUS_H", "20"});
        create();
        auto* label = control<StatusLabel>("statusLabel");
        EXPECT_EQ(label->geometry(), QRect(5, 6, 300, 20));
        EXPECT_EQ(label->prefixColor().rgba(), c.expectedColor) << c.color;
        EXPECT_EQ(label->textColor().rgba(), c.expectedColor) << c.color;
        EXPECT_EQ(label->horizontalAlignment(), c.expectedAlign) << c.align;
        delete window.data();
    }
}

TEST_P(MainWindowTest, BackgroundCases) {
    writeConfig();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> check;
    };
    auto still = [this] { return control("background"); };
    auto animated = [this] { return control<AnimatedPicture>("animatedBackground"); };
    const std::vector<Case> cases = {
        {"server picture",
         [&] {
             site.backgroundName = "bg.png";
             site.backgroundBytes = pictureBytes("png", 8, 8);
             picture("BG.jpg", 4, 4);  // an older background of another name goes
         },
         [&] {
             EXPECT_TRUE(QDir::fromNativeSeparators(still()->fileName()).endsWith("img/bg.png"));
             EXPECT_FALSE(install.exists("vorn/img/BG.jpg"));
             EXPECT_TRUE(animated()->isHidden());
         }},
        {"server animation",
         [&] {
             site.backgroundName = "bg.webp";
             site.backgroundBytes = pictureBytes("webp", 8, 8);
         },
         [&] {
             EXPECT_FALSE(animated()->isHidden());
             EXPECT_EQ(animated()->kind(), AnimatedPicture::Kind::Movie);
             EXPECT_TRUE(still()->picture().isNull());
         }},
        {"local still picture found by base name", [&] { picture("Bg.png", 6, 6); },
         [&] { EXPECT_TRUE(QDir::fromNativeSeparators(still()->fileName()).endsWith("img/Bg.png")); }},
        {"local animation", [&] { picture("bg.webp", 6, 6); },
         [&] {
             EXPECT_FALSE(animated()->isHidden());
             EXPECT_TRUE(QDir::fromNativeSeparators(animated()->fileName()).endsWith("img/bg.webp"));
         }},
        {"local BG.AVI is a still picture, which fails alone and goes",
         [&] {
             install.write("vorn/img/BG.AVI", "RIFF not a picture");
             picture("play.png", 10, 10);
             writeStyle({"BUTTON_PLAY", "play.png", "BUTTON_PLAY_X", "1", "BUTTON_PLAY_Y", "1"});
         },
         [&] {
             EXPECT_EQ(logLines().size(), 1u);
             EXPECT_TRUE(control("playButton")->isHitTestable());
             EXPECT_EQ(window->findChild<QMediaPlayer*>("videoPlayer"), nullptr);
             EXPECT_FALSE(install.exists("vorn/img/BG.AVI"));
         }},
        {"local bg.avi replaces the style's video",
         [&] {
             install.write("vorn/img/bg.avi", "video");
             install.write("vorn/img/intro.mp4", "video");
             writeStyle({"NAME_VIDEO", "intro.mp4", "BG_MP4_W", "100", "BG_MP4_H", "50"});
         },
         [&] {
             auto* player = window->findChild<QMediaPlayer*>("videoPlayer");
             ASSERT_NE(player, nullptr);
             EXPECT_TRUE(player->source().toLocalFile().endsWith("img/bg.avi"));
             EXPECT_EQ(control<QWidget>("videoArea")->size(), QSize(100, 50));
             EXPECT_FALSE(window->testAttribute(Qt::WA_TranslucentBackground));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(install.data() / "img");
        std::filesystem::remove(install.data() / "vorn.style");
        std::filesystem::remove(install.data() / "vorn.log");
        site.backgroundName.clear();
        c.arrange();
        create();
        c.check();
        delete window.data();
    }
}

// A small skin: the window, Play and the close button, and `more`.
std::vector<std::string> skinWith(std::vector<std::string> more) {
    std::vector<std::string> pairs = {"SCREEN_W",      "900", "SCREEN_H",      "600", "BUTTON_PLAY", "play.png",
                                      "BUTTON_PLAY_X", "700", "BUTTON_PLAY_Y", "500", "CLOSE_NAME",  "close.png",
                                      "CLOSE_X",       "880", "CLOSE_Y",       "5"};
    pairs.insert(pairs.end(), more.begin(), more.end());
    return pairs;
}

// One bad value costs the one feature it feeds: the window keeps its size, its background where it
// can, Play and its close button, and the log says what failed. A server picture that does not
// decode is not kept for the next start.
TEST_P(MainWindowTest, OneBadValueCostsOneFeatureNeverTheWindow) {
    writeConfig();
    const std::string png = pictureBytes("png", 8, 8);
    std::string huge = png;  // a picture that says it is 30000 x 30000
    for (int at : {16, 20}) huge.replace(static_cast<size_t>(at), 4, std::string("\0\0\x75\x30", 4));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool serverPictureIsBad;
        size_t logged;
    };
    const Case cases[] = {
        {"a damaged cursor", [&] { install.write("vorn/img/normal_select.ani", "RIFF garbage"); }, false, 1},
        {"a colour that is no colour",
         [&] {
             writeStyle(skinWith({"STATUS_COLOR", "#GGHHII"}));
         },
         false, 1},
        {"a server background that is no picture",
         [&] {
             site.backgroundName = "bg.png";
             site.backgroundBytes = "<html>not found</html>";
         },
         true, 1},
        {"a cut server background",
         [&] {
             site.backgroundName = "bg.png";
             site.backgroundBytes = png.substr(0, 40);
         },
         true, 1},
        {"an empty server background",
         [&] {
             site.backgroundName = "bg.png";
             site.backgroundBytes.clear();
         },
         true, 1},
        {"a server background of 30000 x 30000 pixels",
         [&] {
             site.backgroundName = "bg.png";
             site.backgroundBytes = huge;
         },
         true, 1},
        {"no background from the server", [] {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(install.data() / "img");
        std::filesystem::remove(install.data() / "vorn.log");
        picture("bg.jpg", 900, 600);
        picture("play.png", 40, 20);
        picture("close.png", 10, 10);
        writeStyle(skinWith({}));
        site.backgroundName.clear();
        c.arrange();
        create();
        EXPECT_EQ(window->size(), QSize(900, 600));
        EXPECT_TRUE(control("playButton")->isHitTestable());
        EXPECT_TRUE(control("closeButton")->isHitTestable());
        // The background drawn from the folder before the server answered stays on screen.
        EXPECT_FALSE(control("background")->picture().isNull());
        EXPECT_EQ(logLines().size(), c.logged) << ::testing::PrintToString(logLines());
        if (c.serverPictureIsBad) {
            EXPECT_FALSE(install.exists("vorn/img/bg.png")) << "a bad picture is not kept";
        }
        delete window.data();
    }
}

TEST_P(MainWindowTest, CommandChannelOnlyWithAPort) {
    const struct {
        const char* port;
        bool channel;
        bool logged;
    } cases[] = {{"0", false, false},   {"", false, false},     {"1", true, false},
                 {"port", false, true}, {"70000", false, true}, {"-1", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        std::filesystem::remove(install.data() / "vorn.log");
        configPairs[11] = c.port;
        writeConfig({"LOGIN_GAME", "-1"});
        create();
        EXPECT_EQ(window->hasCommandChannel(), c.channel);
        EXPECT_EQ(logLines().size(), c.logged ? 1u : 0u);
        // A port that is no port costs the channel alone.
        EXPECT_FALSE(control<LoginPanel>("loginPanel")->isHidden());
        delete window.data();
    }
}

TEST_P(MainWindowTest, LoginPanelAndTheRememberedLogin) {
    writeConfig({"LOGIN_GAME", "0"});
    store::writeConfigPairs({"user", "player1", "pass", "secret"}, install.data(), "start.json");
    create();
    EXPECT_TRUE(control<LoginPanel>("loginPanel")->isHidden());
    EXPECT_EQ(control<LoginPanel>("loginPanel")->loginEdit()->text(), "player1");
    EXPECT_EQ(control<LoginPanel>("loginPanel")->passwordEdit()->text(), "secret");
    EXPECT_EQ(control<LoginPanel>("loginPanel")->passwordEdit()->echoMode(), QLineEdit::Password);
    delete window.data();
    writeConfig({"LOGIN_GAME", "-1"});
    create();
    EXPECT_FALSE(control<LoginPanel>("loginPanel")->isHidden());
    EXPECT_TRUE(install.exists("vorn/optionEx.json"));
}

TEST_P(MainWindowTest, EachStopOfTheShowWithItsStatus) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string status;
        bool playEnabled;
        bool indicator;
        bool run;
    };
    const std::vector<Case> cases = {
        {"no configuration", [&] { std::filesystem::remove(install.data() / "config.json"); }, text("102"), false,
         false, false},
        {"server off", [&] { site.status = "off"; }, text("103"), false, false, false},
        {"main archive changed", [&] { install.write("main.grf", "CHANGED ARCHIVE!"); }, text("105") + " (main.grf)",
         false, false, false},
        {"new version that must be installed",
         [&] {
             site.version = "9.9.9.9";
             site.forceUpdate = " -1 ";
         },
         text("106"), false, true, false},
        {"security module missing", [&] { std::filesystem::remove(install.data() / "vornsecurity.dll"); }, text("101"),
         true, false, false},
        {"two clients running", [&] { startClients(2); }, text("108") + " (2)", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig();
        install.write("main.grf", "MAIN ARCHIVE");
        install.write("vorn/vornsecurity.dll", "MODULE");
        site.status = "on";
        site.version = platform::programVersion();
        site.forceUpdate = "0";
        showDone = false;
        statuses.clear();
        c.arrange();
        const int listsBefore = site.listRequests();
        createAndShow();
        EXPECT_EQ(window->statusText().toStdString(), c.status);
        EXPECT_EQ(control("playButton")->isEnabled(), c.playEnabled);
        EXPECT_EQ(control<QWidget>("newVersionIndicator")->isVisible(), c.indicator);
        EXPECT_EQ(control("refreshButton")->isEnabled(), !c.indicator);
        EXPECT_EQ(window->isRunGoing(), c.run);
        EXPECT_EQ(site.listRequests(), listsBefore);
        window->close();
        delete window.data();
        stopClients();
    }
}

TEST_P(MainWindowTest, ANewerVersionThatMayWaitShowsTheIndicatorAndStillUpdates) {
    writeConfig();
    site.version = "9.9.9.9";
    createAndShow();
    EXPECT_TRUE(control<QWidget>("newVersionIndicator")->isVisible());
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_EQ(site.listRequests(), 1);
    // The completion enables the refresh button again.
    EXPECT_TRUE(control("refreshButton")->isEnabled());
}

TEST_P(MainWindowTest, AWholeRunShowsOnTheStatusLineAndTheProgressPicture) {
    writeConfig();
    picture("progress.png", 10, 6);
    writeStyle({"PROGRESS_IMAGE", "progress.png", "PROGRESS_W", "300", "PROGRESS_H", "6", "PROGRESS_X", "50",
                "PROGRESS_Y", "600"});
    test::TempDir content;
    test::writeBytes(content.path() / "data" / "news.txt", "hello");
    update::VornArchive::pack(content.path(), content.path() / "u.vorn");
    site.updates.setFile("welcome.vorn", test::readBytes(content.path() / "u.vorn"));
    site.updates.setList(R"([{"id":1,"gfile":"welcome.vorn","atype":"folder"}])");
    createAndShow();
    EXPECT_EQ(control("progressPicture")->geometry().topLeft(), QPoint(50, 600));
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_EQ(install.read("data/news.txt"), "hello");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), text("115"));
    EXPECT_EQ(widths.front(), 30);  // 10 % of 300
    EXPECT_EQ(statuses.back(), text("117"));
    EXPECT_EQ(widths.back(), 300);
    EXPECT_TRUE(control("playButton")->isEnabled());
    EXPECT_TRUE(control("refreshButton")->isEnabled());
    // The hash the server gave after the run.
    EXPECT_EQ(install.read("vorn/vorn.os"), "HASH-FROM-SERVER");
    EXPECT_EQ(notice.currentPage(), NoticeWindow::Page::None);
}

TEST_P(MainWindowTest, AFailedHashRequestKeepsTheRecordedHash) {
    writeConfig();
    site.lastHashFails = true;
    install.write("vorn/vorn.os", "HASH-OF-LAST-RUN");
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_EQ(install.read("vorn/vorn.os"), "HASH-OF-LAST-RUN");
}

// With the main archive missing, the show says so and offers the configuration's data package
// (before, the archive check failed and the download that brings the archive back was never
// offered).
TEST_P(MainWindowTest, AMissingMainArchiveOffersTheDataPackage) {
    std::filesystem::remove(install.root() / "main.grf");
    writeConfig({"URL_DATA", "http://127.0.0.1:1/data.grf"});
    createAndShow();
    EXPECT_EQ(window->statusText().toStdString(), text("260"));
    EXPECT_EQ(notice.currentPage(), NoticeWindow::Page::DataPackage);
    EXPECT_TRUE(notice.isVisible());
    EXPECT_FALSE(window->isRunGoing());
}

TEST_P(MainWindowTest, TheCompletionOpensTheDataPackageOrTheAdvertisement) {
    const struct {
        bool dataGrf;
        const char* dataUrl;
        const char* ads;
        NoticeWindow::Page page;
        bool modal;
    } cases[] = {
        {false, "http://127.0.0.1:1/data.grf", "ad.png", NoticeWindow::Page::DataPackage, false},
        {true, "http://127.0.0.1:1/data.grf", "ad.png", NoticeWindow::Page::Advertisement, true},
        {true, "", "", NoticeWindow::Page::None, false},
    };
    for (const auto& c : cases) {
        if (c.dataGrf)
            install.write("data.grf", "DATA");
        else
            std::filesystem::remove(install.root() / "data.grf");
        writeConfig({"URL_DATA", c.dataUrl, "IMAGE_ADS", c.ads});
        notice.hide();
        NoticeWindow fresh;
        runsDone = 0;
        showDone = false;
        create();
        window->setNoticeWindow(&fresh);
        QObject::connect(window, &MainWindow::updateRunFinished, [this] { runsDone++; });
        window->show();
        ASSERT_TRUE(waitForRuns(1)) << statusTrail();
        EXPECT_EQ(fresh.currentPage(), c.page);
        EXPECT_EQ(fresh.isVisible(), c.page != NoticeWindow::Page::None);
        EXPECT_EQ(fresh.windowModality() == Qt::ApplicationModal, c.modal);
        delete window.data();
    }
}

TEST_P(MainWindowTest, HoverPicturesOnAndOff) {
    writeConfig();
    picture("b11.png", 20, 20, Qt::red);
    picture("on_b11.png", 20, 20, Qt::green);
    picture("play.png", 20, 20, Qt::red);  // no hover picture for Play
    picture("b12.png", 20, 20, Qt::red);
    writeStyle({"BUTTON_NAME11", "b11.png", "BUTTON_X11", "10", "BUTTON_Y11", "10", "BUTTON_NAME12", "b12.png",
                "BUTTON_X12", "40", "BUTTON_Y12", "10", "BUTTON_PLAY", "play.png", "BUTTON_PLAY_X", "70",
                "BUTTON_PLAY_Y", "10"});
    create();
    auto hover = [](PictureControl* c, bool in) {
        if (in) {
            QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QCoreApplication::sendEvent(c, &e);
        } else {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(c, &e);
        }
    };
    auto* b11 = control("linkButton11");
    // The pictures open from the players' folder (before, none did on Windows once it had accents).
    EXPECT_FALSE(b11->picture().isNull());
    EXPECT_FALSE(control("playButton")->picture().isNull());
    hover(b11, true);
    EXPECT_TRUE(QDir::fromNativeSeparators(b11->fileName()).endsWith("img/on_b11.png"));
    EXPECT_TRUE(QDir::fromNativeSeparators(control("linkButton12")->fileName()).endsWith("img/b12.png"));
    EXPECT_EQ(b11->geometry().size(), QSize(20, 20));
    hover(b11, false);
    EXPECT_TRUE(QDir::fromNativeSeparators(b11->fileName()).endsWith("img/b11.png"));
    hover(control("playButton"), true);
    EXPECT_TRUE(QDir::fromNativeSeparators(control("playButton")->fileName()).endsWith("img/play.png"));
}

TEST_P(MainWindowTest, TheLayoutGuideOfATestMachine) {
    // The machine is listed in the operator's sandbox file.
    store::writeEncipheredText(install.data() / "vorn.sandbox", R"([{"machine":")" + platform::machineId() + R"("}])");
    writeConfig({"HASH_SANDBOX", store::fileFingerprint(install.data() / "vorn.sandbox")});
    install.write("main.grf", "CHANGED, BUT A TEST MACHINE DOES NOT CHECK");
    site.version = "0.0.0.1";
    createAndShow();
    auto* guide = control<LayoutGuide>("layoutGuide");
    ASSERT_TRUE(guide->isVisible());
    EXPECT_FALSE(control<QWidget>("newVersionIndicator")->isVisible());  // versions are not compared
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();

    guide->setGeometry(100, 100, 120, 40);
    // The right edge dragged far to the left stops at 50.
    QTest::mouseMove(guide, QPoint(117, 10));
    EXPECT_EQ(guide->direction(), LayoutGuide::Direction::Horizontal);
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(117, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(-400, 10), guide->mapToGlobal(QPointF(-400, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(guide, &move);
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_EQ(guide->width(), LayoutGuide::kMinWidth);
    EXPECT_EQ(guide->text(), "L: 50.00, A: 40.00");
    // The bottom edge dragged far upwards stops at 30.
    QTest::mouseMove(guide, QPoint(10, 37));
    EXPECT_EQ(guide->direction(), LayoutGuide::Direction::Vertical);
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(10, 37));
    QMouseEvent up(QEvent::MouseMove, QPointF(10, -300), guide->mapToGlobal(QPointF(10, -300)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(guide, &up);
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(10, 0));
    EXPECT_EQ(guide->height(), LayoutGuide::kMinHeight);
    // A drag from the middle moves it and shows its place.
    QTest::mouseMove(guide, QPoint(10, 10));
    QTest::mousePress(guide, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent drag(QEvent::MouseMove, QPointF(30, 15), guide->mapToGlobal(QPointF(30, 15)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(guide, &drag);
    QTest::mouseRelease(guide, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(guide->pos(), QPoint(120, 105));
    EXPECT_EQ(guide->text(), "X: 120.00, Y: 105.00");
}

TEST_P(MainWindowTest, TwoRunRequestsInARowStartOneRun) {
    writeConfig();
    holdOneUpdate();
    createAndShow();
    ASSERT_TRUE(window->isRunGoing());
    EXPECT_FALSE(window->requestUpdateRun());  // the refresh button while the run goes
    site.updates.setHeld("slow.vorn", false);
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_EQ(site.listRequests(), 1);
    EXPECT_TRUE(window->requestUpdateRun());  // free again once the run ended
    ASSERT_TRUE(waitForRuns(2)) << statusTrail();
    EXPECT_EQ(site.listRequests(), 2);
}

TEST_P(MainWindowTest, ClosingDuringARunEndsTheRunFirst) {
    writeConfig();
    holdOneUpdate();
    createAndShow();
    ASSERT_TRUE(window->isRunGoing());
    ASSERT_TRUE(pumpUntil([&] { return !statuses.empty() && statuses.back() == text("110") + " (slow.vorn)"; }));
    window->close();  // asks the run to stop and waits for its thread
    delete window.data();
    site.updates.setHeld("slow.vorn", false);
    EXPECT_FALSE(update::UpdateRun::isRunGoing());
    EXPECT_FALSE(install.exists("vorn/vorn.os"));
}

TEST_P(MainWindowTest, ClosingDuringALibraryMergeLeavesNoReportBehind) {
    // The merge's progress comes from the library every 200 ms while the window goes: what was
    // already on its way to the UI thread must not reach the ended run or the deleted window.
    writeConfig();
    test::installGrfStandIns(install.data());
    site.updates.setFile("slow.grf", "SLOW-DATA");
    site.updates.setList(R"([{"id":1,"gfile":"slow.grf","atype":"grf","engine":0}])");
    createAndShow();
    ASSERT_TRUE(pumpUntil([&] { return !statuses.empty() && statuses.back().rfind(text("135"), 0) == 0; }))
        << statusTrail();
    window->close();
    delete window.data();
    pumpUntil([] { return false; }, 300);  // whatever was queued is handled now
    EXPECT_FALSE(update::UpdateRun::isRunGoing());
}

TEST_P(MainWindowTest, AServerThatNeverAnswersLeavesTheWindowResponsive) {
    writeConfig();
    site.holdStatus = true;
    create();
    window->show();
    // While the status request hangs, the window's event loop keeps running.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(showDone);
    site.holdStatus = false;
    window->close();
}

TEST_P(MainWindowTest, TheNewsPageOrTheLiveStreamInTheEmbeddedBrowser) {
    writeConfig();
    site.updates.loopback();  // the news page is any page of the site
    const std::string news = site.url() + "/updatelist";
    writeStyle({"URL_NEWS", news,  "CHANNEL_TWITCH", "vorn demo", "NEWS_X",   "10",  "NEWS_Y",   "20",
                "NEWS_W",   "300", "NEWS_H",         "200",       "TWITCH_X", "400", "TWITCH_Y", "20",
                "TWITCH_W", "320", "TWITCH_H",       "180"});
    QString reported;
    createAndShow();
    BrowserPanel* browser = window->browser();
    browser->onRuntimeError = [&](const QString& m) { reported = m; };
    ASSERT_TRUE(browser->isOpen());
    EXPECT_EQ(browser->address(), QUrl(QString::fromStdString(news)));
    EXPECT_EQ(browser->host()->geometry(), QRect(10, 20, 300, 200));
    // The settings panel slides over the news view, never under it.
    const QObjectList& layers = browser->host()->parentWidget()->children();
    EXPECT_GT(layers.indexOf(control<QWidget>("settingsHost")), layers.indexOf(browser->host()));
    window->resize(1000, 700);
    EXPECT_EQ(browser->host()->geometry(), QRect(10, 20, 300, 200));
    EXPECT_TRUE(reported.isEmpty());
    delete window.data();

    // With the stream on, the player page of the channel over the live place.
    showDone = false;
    create();
    window->setLiveOnline(true);
    QObject::connect(window, &MainWindow::showChecksFinished, [this] { showDone = true; });
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return showDone; }));
    EXPECT_EQ(window->browser()->host()->geometry(), QRect(400, 20, 320, 180));
    EXPECT_EQ(window->browser()->address().toString(QUrl::FullyEncoded).toStdString(),
              "https://player.twitch.tv/?channel=vorn%20demo&enableExtensions=true&muted=false&parent=twitch.tv"
              "&player=popout&quality=auto&volume=1");
}

// A news address that is no web page (a file of the player's disk) opens nothing.
TEST_P(MainWindowTest, ANewsAddressThatIsNoWebPageOpensNothing) {
    writeConfig();
    writeStyle({"URL_NEWS", "file:///etc/passwd", "NEWS_X", "10", "NEWS_Y", "20", "NEWS_W", "300", "NEWS_H", "200"});
    createAndShow();
    EXPECT_FALSE(window->browser()->isOpen());
    EXPECT_TRUE(window->browser()->address().isEmpty());
    EXPECT_NE(install.read("vorn/vorn.log").find("Refused the news page"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlayersFolders, MainWindowTest, ::testing::ValuesIn(kPlayersFolders), playersFolderName);

}  // namespace
}  // namespace vorn::ui
