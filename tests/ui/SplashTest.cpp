/*
 * Runs the startup splash from its first status text to the main window or to the end of the
 * program. A test writes the configuration or leaves it out, calls Start() and pumps the event
 * loop until FrmPadrao is set or endedWith changes. A first failure switches the DNS servers and
 * tries again; a second one ends with code 1. The windows are reached through global pointers and
 * the command runner and interface source are process-wide, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include "client/ClientManager.h"
#include "platform/CommandRunner.h"
#include "startup/SplashScreen.h"
#include "store/ConfiFile.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"
#include "ui/AppWindows.h"
#include "ui/main/FormPadrao.h"

namespace vorn::ui {
namespace {

using test::TempInstall;

// Runs the event loop until `done` or the time limit.
template <typename F>
bool PumpUntil(F&& done, int limitMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Deferred deletes are not delivered by processEvents when no event loop is running, so
        // they are sent by hand. Without this the splash would never be destroyed and waiting for
        // it to vanish would time out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    // Asked once more, so a condition met just at the limit still counts.
    return done();
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.Write("vorn/vornsecurity.dll", "MODULE");
        install.Write("data.grf", "GRF");
        // The tests wait for this pointer to be set, so a window from an earlier test must not be
        // found in it.
        FrmPadrao = nullptr;
    }
    void TearDown() override {
        // Either window may already be gone. The guarded pointer is then null, and deleting null
        // does nothing.
        delete FrmPadrao.data();
        delete splash.data();
        platform::SetCommandRunner(nullptr);
        platform::SetNetworkInterfaceSource(nullptr);
    }
    void WriteConfig() {
        // The fingerprint is taken from the module as it lies in the install now, so the file must
        // exist when this is called.
        SaveConfigPairs({"URL_BASE", site.server.Url(), "GRF_NAME", "data.grf", "HASH_SECURITY",
                         FileFingerprint(install.Data() / "vornsecurity.dll")},
                        install.Data());
    }
    void Start() {
        splash = new TForm_Splash();
        // Connected before show(), so the first status is recorded too.
        QObject::connect(splash, &TForm_Splash::statusChanged, [this](const QString& text, int bar) {
            statuses.push_back(text.toStdString());
            bars.push_back(bar);
        });
        // Records the exit code instead of ending the test program; -1 means that the splash has
        // not asked to end.
        splash->OnEndApplication = [this](int code) { endedWith = code; };
        Form_Splash = splash.data();
        splash->show();
    }
    TempInstall install;
    test::PrepServer site;
    QPointer<TForm_Splash> splash;
    std::vector<std::string> statuses;
    std::vector<int> bars;
    int endedWith = -1;
};

TEST_F(SplashTest, SuccessfulStartHandsOverToTheMainWindow) {
    WriteConfig();
    Start();
    EXPECT_EQ(splash->size(), QSize(510, 280));
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    // Waits for both halves of the handover: the main window exists and the splash has been
    // destroyed.
    ASSERT_TRUE(PumpUntil([&] { return FrmPadrao != nullptr && splash.isNull(); }));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Preparando arquivos...", "Autenticando...", "Criando backup importantes...",
                                                  "Iniciando patcher..."}));
    // The bar grows in thirds of the 510 pixels of the splash: 170, 340, 510. The backup step
    // changes the text but leaves the bar at 340.
    EXPECT_EQ(bars, (std::vector<int>{170, 340, 340, 510}));
    EXPECT_TRUE(FrmPadrao->FStatusLive == false) << "the style of the previous run named no channel";
    EXPECT_EQ(FrmPadrao->objectName(), "FrmPadrao");
    EXPECT_TRUE(FrmPadrao->isVisible());
    EXPECT_EQ(MainForm.data(), FrmPadrao.data());
    EXPECT_EQ(Form_Splash.data(), nullptr);
    EXPECT_EQ(endedWith, -1);
}

// Writes the configuration when the DNS cache is flushed, so the second attempt succeeds.
class FixingRunner : public platform::RecordingCommandRunner {
public:
    explicit FixingRunner(std::function<void()> fix) : fix_(std::move(fix)) {}
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& folder) override {
        RecordingCommandRunner::Start(argv, folder);
        // The flush is the last DNS command and has two words, unlike the longer command for each
        // interface. Fixing the configuration here puts it in place just before the second
        // attempt.
        if (argv.size() == 2 && argv[1] == "flush-caches") fix_();
        return true;
    }

private:
    std::function<void()> fix_;
};

TEST_F(SplashTest, OneFailureSwitchesTheDnsAndTriesAgain) {
    auto runner = std::make_shared<FixingRunner>([this] { WriteConfig(); });
    platform::SetCommandRunner(runner);
    // Fixed names keep the machine's own interfaces out of the test and make the expected commands
    // exact.
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{"eth0", "wlan0"}; });
    Start();  // no configuration yet: the first attempt fails
    ASSERT_TRUE(PumpUntil([&] { return FrmPadrao != nullptr; }));
    ASSERT_FALSE(statuses.empty());
    // The first attempt fails before it reports anything, so the DNS text is the first status of
    // all.
    EXPECT_EQ(statuses.front(), "Aplicando DNS Cloudflare e tentando novamente...");
    // One command for each interface, in the order given, and the cache is flushed after them.
    EXPECT_EQ(runner->Lines(), (std::vector<std::string>{"resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                                                         "resolvectl flush-caches"}));
    EXPECT_EQ(statuses.back(), "Iniciando patcher...");
    EXPECT_EQ(endedWith, -1);
}

TEST_F(SplashTest, TwoFailuresShowTheRedMessageAndEnd) {
    platform::SetCommandRunner(std::make_shared<platform::RecordingCommandRunner>());
    // With no interfaces the retry still takes place, but nothing has changed and it fails as
    // well.
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    Start();
    ASSERT_TRUE(PumpUntil([&] { return endedWith != -1; }));
    EXPECT_EQ(endedWith, 1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Aplicando DNS Cloudflare e tentando novamente...",
                                                  "Verifique sua conexão e tente novamente..."}));
    EXPECT_NE(splash->Label_Status->styleSheet().indexOf("#F05050"), -1);
    // The condition is never true, so this is a plain wait of 300 ms in which a late main window
    // or request would show up.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(FrmPadrao.data(), nullptr);
    EXPECT_TRUE(site.Paths().empty()) << "no worker ran";
}

TEST_F(SplashTest, FailedPreparationShowsTheErrorAndEnds) {
    WriteConfig();
    // Removed after its fingerprint was stored: the configuration is complete, and it is the
    // preparation that fails.
    std::filesystem::remove(install.Data() / "vornsecurity.dll");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return endedWith != -1; }));
    ASSERT_FALSE(statuses.empty());
    // rfind with position 0 can match at the start alone, so this tests for the prefix.
    EXPECT_EQ(statuses.back().rfind("Error: ", 0), 0u) << statuses.back();
    EXPECT_EQ(FrmPadrao.data(), nullptr);
}

TEST(SplashSteps, DownloadProgressTexts) {
    TForm_Splash splash;
    // A negative value means that the percentage is unknown and leaves it out, while 0 is a real
    // value and is shown.
    splash.DownloadProgressStep(-1);
    EXPECT_EQ(splash.Label_Status->text(), QString::fromUtf8("Aguarde, baixando arquivo de configuração..."));
    splash.DownloadProgressStep(0);
    EXPECT_EQ(splash.Label_Status->text(), QString::fromUtf8("Aguarde, baixando arquivo de configuração... 0%"));
    splash.DownloadProgressStep(57);
    EXPECT_EQ(splash.Label_Status->text(), QString::fromUtf8("Aguarde, baixando arquivo de configuração... 57%"));
}

}  // namespace
}  // namespace vorn::ui
