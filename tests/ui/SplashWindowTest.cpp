#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "UiSupport.h"
#include "platform/CommandRunner.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/RawHttpServer.h"
#include "support/TempInstall.h"
#include "ui/app/InstanceActivation.h"
#include "ui/app/Launcher.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/splash/SplashWindow.h"

namespace vorn::ui {
namespace {

using test::TempInstall;

using test::pumpUntil;

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.write("vorn/vornsecurity.dll", "MODULE");
        install.write("data.grf", "GRF");
    }
    void TearDown() override {
        launcher.reset();
        platform::setCommandRunner(nullptr);
        platform::setNetworkInterfaceSource(nullptr);
    }
    void writeConfig() {
        store::writeConfigPairs({"URL_BASE", site.server.url(), "GRF_NAME", "data.grf", "HASH_SECURITY",
                                 store::fileFingerprint(install.data() / "vornsecurity.dll")},
                                install.data());
    }
    void start() {
        launcher = std::make_unique<Launcher>();
        splash = launcher->start();
        QObject::connect(splash, &SplashWindow::statusChanged, [this](const QString& text, int bar) {
            statuses.push_back(text.toStdString());
            bars.push_back(bar);
        });
        splash->onEndApplication = [this](int code) { endedWith = code; };
    }
    MainWindow* mainWindow() const { return launcher ? launcher->mainWindow() : nullptr; }
    QString statusLabelStyle() const { return splash->findChild<QLabel*>("statusLabel")->styleSheet(); }
    TempInstall install;
    test::PrepServer site;
    std::unique_ptr<Launcher> launcher;
    QPointer<SplashWindow> splash;
    std::vector<std::string> statuses;
    std::vector<int> bars;
    int endedWith = -1;
};

TEST_F(SplashTest, SuccessfulStartHandsOverToTheMainWindow) {
    writeConfig();
    start();
    EXPECT_EQ(splash->size(), QSize(510, 280));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr && splash.isNull(); }));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Preparing files...", "Authenticating...",
                                                  "Backing up important files...", "Starting the patcher..."}));
    EXPECT_EQ(bars, (std::vector<int>{170, 340, 340, 510}));
    EXPECT_FALSE(mainWindow()->liveOnline()) << "the style of the previous run named no channel";
    EXPECT_EQ(mainWindow()->objectName(), "mainWindow");
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_EQ(endedWith, -1);
    // The notice (the advertisement, the packages) and settings windows belong to the main window
    // from now on, so the system keeps them in front of it.
    for (QWidget* owned :
         {static_cast<QWidget*>(launcher->noticeWindow()), static_cast<QWidget*>(launcher->settingsWindow())}) {
        ASSERT_NE(owned, nullptr);
        EXPECT_EQ(owned->parentWidget(), mainWindow());
        EXPECT_TRUE(owned->isWindow());
        EXPECT_TRUE(owned->windowFlags() & Qt::FramelessWindowHint);
    }
}

// The operator's splash picture, once fetched, is kept: the next start shows it from its first
// frame, without the built-in badge, also when the server no longer answers; a configuration
// that names none any more takes it away. (The test server's style is no sealed file: from the
// second start on, that damaged style costs the live channel only, never the start.)
TEST_F(SplashTest, TheOperatorsPictureIsShownFromTheFirstFrameOfTheNextStart) {
    test::LoopbackServer pictures;
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    std::atomic<bool> serving{true};
    pictures.http().Get("/splash.png", [&png, &serving](const httplib::Request&, httplib::Response& res) {
        if (serving)
            res.set_content(png.toStdString(), "image/png");
        else
            res.status = 404;
    });
    pictures.start();
    const auto firstFrame = [this] {
        const QPixmap shown = splash->findChild<QLabel*>("background")->pixmap();
        return std::pair{shown.toImage().pixelColor(10, 10), splash->findChild<QLabel*>("logo")->isHidden()};
    };
    writeConfig();
    store::changeConfigValues({"IMAGE_SPLASH", pictures.url() + "/splash.png"}, install.data());
    start();
    EXPECT_FALSE(firstFrame().second) << "the built-in picture and its badge before any picture was kept";
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    ASSERT_TRUE(install.exists("vorn/splash.png"));

    launcher.reset();
    serving = false;
    start();
    EXPECT_EQ(firstFrame(), std::pair(QColor(Qt::red), true));
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    EXPECT_TRUE(install.exists("vorn/splash.png")) << "a picture that could not be fetched keeps the kept one";

    launcher.reset();
    store::changeConfigValues({"IMAGE_SPLASH", ""}, install.data());
    start();
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    EXPECT_FALSE(install.exists("vorn/splash.png"));
}

// Writes the configuration when the DNS cache is flushed, so the second attempt succeeds.
class FixingRunner : public platform::RecordingCommandRunner {
public:
    explicit FixingRunner(std::function<void()> fix) : m_fix(std::move(fix)) {}
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& folder) override {
        platform::RecordingCommandRunner::start(argv, folder);
        if (argv.size() == 2 && argv[1] == "flush-caches") m_fix();
        return true;
    }

private:
    std::function<void()> m_fix;
};

TEST_F(SplashTest, OneFailureSwitchesTheDnsAndTriesAgain) {
    VORN_SKIP_ON_WINDOWS(
        "the DNS switch of the Windows build goes through WMI (tests/game/windows); these checks read the resolvectl "
        "commands");
    auto runner = std::make_shared<FixingRunner>([this] { writeConfig(); });
    platform::setCommandRunner(runner);
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0", "wlan0"}; });
    store::writeLanguageSetting(1);  // the Brazilian texts are the launcher's original ones
    start();                         // no configuration yet: the first attempt fails
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Aplicando DNS Cloudflare e tentando novamente...");
    EXPECT_EQ(runner->lines(),
              (std::vector<std::string>{"resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                                        "resolvectl flush-caches"}));
    EXPECT_EQ(statuses.back(), "Iniciando patcher...");
    EXPECT_EQ(endedWith, -1);
}

// After two failures the red message stays with "Try again" and "Close": trying again after the
// cause is gone starts normally (without switching the DNS a second time); Close ends the start.
TEST_F(SplashTest, TwoFailuresOfferTryAgainAndClose) {
    VORN_SKIP_ON_WINDOWS(
        "the DNS switch of the Windows build goes through WMI (tests/game/windows); these checks read the resolvectl "
        "commands");
    auto runner = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(runner);
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    start();
    ASSERT_TRUE(pumpUntil([&] { return splash->tryAgainButton()->isVisible(); }));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Switching to Cloudflare DNS and trying again...",
                                                  "Check your connection and try again..."}));
    EXPECT_NE(statusLabelStyle().indexOf("#F05050"), -1);
    EXPECT_TRUE(splash->closeButton()->isVisible());
    EXPECT_EQ(splash->tryAgainButton()->text(), "Try again");
    EXPECT_FALSE(splash->isWorking());
    EXPECT_EQ(endedWith, -1) << "the launcher waits for the player's answer";
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_TRUE(site.paths().empty()) << "no worker ran";
    // The DNS commands only: the main window may run commands of its own once it is up.
    const auto dnsCommandCount = [&] {
        const auto lines = runner->lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("resolvectl", 0) == 0; });
    };
    const auto dnsCommands = dnsCommandCount();
    EXPECT_GT(dnsCommands, 0);

    writeConfig();
    splash->tryAgainButton()->click();
    EXPECT_FALSE(splash->tryAgainButton()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    EXPECT_EQ(dnsCommandCount(), dnsCommands) << "the DNS is switched once per start";
    EXPECT_EQ(endedWith, -1);
}

TEST_F(SplashTest, CloseAfterTheFailuresEndsTheStart) {
    platform::setCommandRunner(std::make_shared<platform::RecordingCommandRunner>());
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    start();
    ASSERT_TRUE(pumpUntil([&] { return splash->closeButton()->isVisible(); }));
    splash->closeButton()->click();
    EXPECT_EQ(endedWith, 0);
    EXPECT_FALSE(splash->isVisible());
}

// A server that takes the connection and never answers: the splash keeps painting, each attempt
// ends at its deadline, and the player can close it at any moment (the request stops at once).
TEST_F(SplashTest, ASilentServerNeitherFreezesNorHoldsTheSplash) {
    std::atomic<int> requests{0};
    test::RawHttpServer silent([&](test::RawHttpServer::Connection& c) {
        ++requests;
        while (!c.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    store::writeConfigPairs({"URL_BASE", silent.url()}, install.data());
    platform::setCommandRunner(std::make_shared<platform::RecordingCommandRunner>());
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    launcher = std::make_unique<Launcher>();
    splash = launcher->start();
    splash->configurationDeadlineSeconds = 1;
    splash->fallbackWaitMs = 100;
    splash->onEndApplication = [this](int code) { endedWith = code; };
    // Both attempts end by their deadline and the choice appears; the event loop ran meanwhile
    // (pumpUntil only returns through it).
    ASSERT_TRUE(pumpUntil([&] { return splash->tryAgainButton()->isVisible(); }, 10000));
    EXPECT_EQ(requests.load(), 2);

    // Closing while a request hangs (its deadline far away): the start ends at once and the
    // request is dropped, not waited for.
    splash->configurationDeadlineSeconds = 600;
    splash->tryAgainButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return requests.load() == 3; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(splash, &escape);
    EXPECT_EQ(endedWith, 0);
    EXPECT_TRUE(pumpUntil([&] { return !splash->isWorking(); }));
}

// A second start asks the running launcher to show itself: its window hidden in the tray comes
// back to the front. A stale socket of an ended copy does not stop the listener.
TEST_F(SplashTest, ASecondStartBringsTheRunningLauncherToTheFront) {
    writeConfig();
    start();
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr && mainWindow()->isCreationFinished(); }));
    // The system's own form of the address (a socket file, or a pipe name on Windows), of a name of
    // this test's; a socket file left by an ended copy is replaced.
    const std::string name = "VornPatcherTest-" + std::to_string(platform::currentProcessId());
    const std::filesystem::path socketFile = platform::SingleInstanceLock::activationAddress(name);
    if (socketFile.is_absolute()) test::writeBytes(socketFile, "left by an ended copy");
    const QString address = QString::fromStdString(socketFile.string());
    ActivationListener listener;
    QObject::connect(&listener, &ActivationListener::showRequested, launcher.get(), &Launcher::bringToFront);
    ASSERT_TRUE(listener.listen(address));
    mainWindow()->onLinkClicked(9);  // hides to the tray
    ASSERT_TRUE(pumpUntil([&] { return mainWindow()->isHidden(); }));
    // The second start asks from elsewhere (another program; here a thread) while this one's
    // event loop runs.
    auto asked = std::async(std::launch::async, [&] { return askRunningCopyToShow(address); });
    ASSERT_TRUE(pumpUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());
    ASSERT_TRUE(pumpUntil([&] { return mainWindow()->isVisible(); }));
    // Nobody listening: the second start simply ends.
    EXPECT_FALSE(askRunningCopyToShow(address + "-none", 200));
}

// A preparation that fails never ends the start by itself: a short line of the player's language
// (the details in the log) with "Try again", which runs the whole start again, and "Close".
TEST_F(SplashTest, AFailedPreparationOffersTryAgainAndClose) {
    writeConfig();
    site.breakStyle = true;
    start();
    ASSERT_TRUE(pumpUntil([&] { return splash->tryAgainButton()->isVisible(); }));
    EXPECT_TRUE(splash->closeButton()->isVisible());
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Error: Check your connection and try again...");
    EXPECT_NE(install.read("vorn/vorn.log").find("The start could not be prepared"), std::string::npos);
    EXPECT_EQ(endedWith, -1);
    EXPECT_EQ(mainWindow(), nullptr);

    site.breakStyle = false;
    splash->tryAgainButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return mainWindow() != nullptr; }));
    EXPECT_EQ(endedWith, -1);
}

}  // namespace
}  // namespace vorn::ui
