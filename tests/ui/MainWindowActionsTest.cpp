#include <gtest/gtest.h>

#include <atomic>

#include <QCloseEvent>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <fstream>

#include "MainWindowFixture.h"
#include "UiSupport.h"
#include "channel/CommandChannel.h"
#include "channel/LineChannelServer.h"
#include "game/Processes.h"
#include "platform/CommandRunner.h"
#include "platform/MachineId.h"
#include "store/Cipher.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/PackageServer.h"
#include "support/SystemCommands.h"
#include "ui/main/ClientWatchers.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/notify/NotificationPopup.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/StatusLabel.h"

namespace vorn::ui {
namespace {

// The stand-in client writes its arguments beside itself.
std::vector<std::string> clientArguments(const TempInstall& install) {
    std::vector<std::string> lines;
    std::ifstream in(install.root() / "client-args.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

QMessageBox* openMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

class MainWindowActionsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::filesystem::copy_file(VORN_TEST_FAKE_CLIENT, install.root() / clientName);
    }
    void TearDown() override {
        game::killProcesses(clientName);
        platform::setCommandRunner(nullptr);
        MainWindowTest::TearDown();
    }
    // Clicks Play and waits for its checks.
    void play() {
        QSignalSpy checked(window, &MainWindow::playChecked);
        window->onPlayClicked();
        ASSERT_TRUE(pumpUntil([&] { return checked.count() == 1; }));
    }
};

TEST_P(MainWindowActionsTest, PlayStartsClientsUpToTheLimit) {
    writeConfig();
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    startClients(1);  // one client already runs; the limit is 2
    const QString beforePlay = window->statusText();
    QSignalSpy counted(window, &MainWindow::clientCountChanged);
    play();
    ASSERT_TRUE(pumpUntil([&] { return counted.count() >= 1; }));
    EXPECT_EQ(window->statusText().toStdString(), text("108") + " (2)");
    EXPECT_TRUE(window->isMinimized());
    ASSERT_TRUE(pumpUntil([&] { return clientArguments(install).size() >= 2; }));  // the client is up
    EXPECT_EQ(clientArguments(install).at(1), "-1sak1");
    EXPECT_EQ(clientArguments(install).at(0), platform::pathText(install.root()));  // started in the program folder

    // At the limit nothing starts, and the status says why.
    window->showNormal();
    play();
    EXPECT_EQ(window->statusText().toStdString(), text("289") + " (2)");
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(game::countProcesses(clientName), 2);

    // The count follows the client Play started when it ends; with none left the status says
    // again what it said before Play.
    for (auto* p : clients) p->kill();
    game::killProcesses(clientName);
    ASSERT_TRUE(pumpUntil([&] { return window->statusText() == beforePlay; })) << window->statusText().toStdString();
    EXPECT_EQ(beforePlay.toStdString(), text("117"));
}

// A style naming pictures that never arrived (a list fix that could not be fetched): plain
// buttons stand in, in their places, and work; one line says what is missing, and the log names it.
TEST_P(MainWindowActionsTest, AWindowWithoutTheSkinsPicturesStillLetsThePlayerAct) {
    writeConfig();
    writeStyle({"BUTTON_PLAY", "play-big.png", "BUTTON_PLAY_X", "900", "BUTTON_PLAY_Y", "600", "CLOSE_NAME",
                "close.png", "BUTTON_CONFIG", "config.png", "BUTTON_MINIMIZAR", "min.png", "BUTTON_REFRESH_UPDATE",
                "refresh.png"});
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    for (const char* name : {"playButton", "closeButton", "settingsButton", "minimizeButton", "refreshButton"}) {
        EXPECT_TRUE(control(name)->isHitTestable()) << name;
        EXPECT_TRUE(control(name)->isVisible()) << name;
        EXPECT_FALSE(control(name)->plainText().isEmpty()) << name;
    }
    // Built-in places, side by side: the style's places were made for the pictures.
    EXPECT_EQ(control("playButton")->geometry(), QRect(1200 - 196, 720 - 64, 180, 48));
    EXPECT_FALSE(control("playButton")->geometry().intersects(control("refreshButton")->geometry()));
    EXPECT_FALSE(control("settingsButton")->geometry().intersects(control("minimizeButton")->geometry()));
    EXPECT_EQ(control("playButton")->plainText().toStdString(), text("294"));
    const auto* notice = window->findChild<QLabel*>("skinNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_NE(notice->text().toStdString().find(text("297")), std::string::npos);
    EXPECT_NE(notice->text().toStdString().find("play-big.png"), std::string::npos);
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    for (const char* name : {"play-big.png", "close.png", "config.png", "min.png", "refresh.png"})
        EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];

    // Play starts the client; close asks and ends the launcher.
    QTest::mouseClick(control("playButton"), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(pumpUntil([&] { return clientArguments(install).size() >= 2; }));
    window->showNormal();
    bool ended = false;
    window->onEndApplication = [&] { ended = true; };
    QTest::mouseClick(control("closeButton"), Qt::LeftButton, {}, QPoint(5, 5));
    QMessageBox* question = openMessageBox();
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(ended);
}

TEST_P(MainWindowActionsTest, TheLoginGoesToTheClientAndIsRememberedOnlyAfterAStart) {
    configPairs[13 + 2] = "-1";  // LOGIN_GAME
    writeConfig();
    createAndShow();
    auto* panel = window->findChild<LoginPanel*>("loginPanel");
    panel->loginEdit()->setText("hero");
    panel->passwordEdit()->setText("s3cret");
    // A client that is not there is not started (the status says so), and no login is remembered.
    std::filesystem::rename(install.root() / clientName, install.root() / "moved-away");
    play();
    EXPECT_EQ(window->statusText().toStdString(), text("288") + " (" + clientName + ")");
    EXPECT_FALSE(install.exists("vorn/start.json"));
    std::filesystem::rename(install.root() / "moved-away", install.root() / clientName);
    play();
    ASSERT_TRUE(pumpUntil([&] { return install.exists("vorn/start.json") && clientArguments(install).size() == 4; }));
    EXPECT_EQ(clientArguments(install),
              (std::vector<std::string>{platform::pathText(install.root()), "-t:s3cret", "hero", "-1rag1"}));
    EXPECT_EQ(store::readConfigValue("user", install.data(), "start.json"), "hero");
    EXPECT_EQ(store::readConfigValue("pass", install.data(), "start.json"), "s3cret");
}

TEST_P(MainWindowActionsTest, ASecurityModuleThatDoesNotMatch) {
    writeConfig();
    createAndShow();
    install.write("vorn/vornsecurity.dll", "TAMPERED MODULE");
    delete window.data();
    showDone = false;
    runsDone = 0;
    createAndShow();                               // the show takes the module's fingerprint
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();  // the start's own check writes the status line too
    play();
    EXPECT_EQ(window->statusText().toStdString(), text("107"));
    EXPECT_EQ(game::countProcesses(clientName), 0);
    // The server hands out the right module: it is unpacked and the client starts.
    site.securityModule = "MODULE";
    play();
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "MODULE");
    ASSERT_TRUE(pumpUntil([&] { return game::countProcesses(clientName) == 1; }));
}

TEST_P(MainWindowActionsTest, OnATestMachineAModuleMismatchStillStarts) {
    store::writeEncipheredText(install.data() / "vorn.sandbox", R"([{"machine":")" + platform::machineId() + R"("}])");
    writeConfig({"HASH_SANDBOX", store::fileFingerprint(install.data() / "vorn.sandbox")});
    install.write("vorn/vornsecurity.dll", "TAMPERED MODULE");
    createAndShow();
    play();
    ASSERT_TRUE(pumpUntil([&] { return game::countProcesses(clientName) == 1; }));
}

TEST_P(MainWindowActionsTest, TheManualCheckWhileAClientRuns) {
    writeConfig();
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    startClients(1);
    const int lists = site.listRequests();
    QSignalSpy checked(window, &MainWindow::refreshChecked);
    window->onRefreshClicked();
    ASSERT_TRUE(pumpUntil([&] { return checked.count() == 1; }));  // the checks run on a worker
    QMessageBox* box = openMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Close all game clients before checking for updates.");
    EXPECT_EQ(box->buttons().at(0)->text(), "OK");
    box->close();
    EXPECT_FALSE(window->isRunGoing());
    EXPECT_EQ(site.listRequests(), lists);
    // Without clients: the archive list, then a run whose completion only stores the hash.
    for (auto* p : clients) p->kill();
    ASSERT_TRUE(pumpUntil([&] { return game::countProcesses(clientName) == 0; }));
    std::filesystem::remove(install.data() / "vorn.os");
    window->onRefreshClicked();
    ASSERT_TRUE(waitForRuns(2)) << statusTrail();
    EXPECT_EQ(site.listRequests(), lists + 1);
    EXPECT_EQ(install.read("vorn/vorn.os"), "HASH-FROM-SERVER");
}

// No client starts while a run changes the game's files: Play (and the refresh button) are off
// during every run, the start's and a manual check, and back with the run's last status.
TEST_P(MainWindowActionsTest, PlayIsOffDuringEveryRun) {
    writeConfig();
    holdOneUpdate();
    createAndShow();
    ASSERT_TRUE(pumpUntil([&] { return window->isRunGoing(); }));
    EXPECT_FALSE(control("playButton")->isEnabled());
    EXPECT_FALSE(control("refreshButton")->isEnabled());
    site.updates.setHeld("slow.vorn", false);
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_TRUE(control("playButton")->isEnabled());
    // The run's last word stays on the line (here: the held file was no archive).
    EXPECT_EQ(window->statusText().toStdString().rfind(text("113"), 0), 0u) << window->statusText().toStdString();

    // A manual check: the same.
    site.updates.setList(
        R"([{"id":1,"gfile":"slow.vorn","atype":"folder"},{"id":2,"gfile":"slow2.vorn","atype":"folder"}])");
    site.updates.setFile("slow2.vorn", "not read");
    site.updates.setHeld("slow2.vorn", true);
    window->onRefreshClicked();
    ASSERT_TRUE(pumpUntil([&] { return window->isRunGoing(); }));
    EXPECT_FALSE(control("playButton")->isEnabled());
    site.updates.setHeld("slow2.vorn", false);
    ASSERT_TRUE(waitForRuns(2)) << statusTrail();
    EXPECT_TRUE(control("playButton")->isEnabled());
}

// Reset Update List undoes what the status said was done: a run follows at once and installs the
// updates again.
TEST_P(MainWindowActionsTest, AResetStartsAnUpdateRunAtOnce) {
    writeConfig();
    test::TempDir content;
    test::writeBytes(content.path() / "files" / "one.txt", "1");
    update::VornArchive::pack(content.path() / "files", content.path() / "one.vorn");
    site.updates.setFile("one.vorn", test::readBytes(content.path() / "one.vorn"));
    site.updates.setList(R"([{"id":1,"gfile":"one.vorn","atype":"folder"}])");
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    std::filesystem::remove(install.root() / "one.txt");
    auto* page = window->findChild<SettingsPage*>();
    ASSERT_NE(page, nullptr);
    page->resetUpdateList();
    QMessageBox* question = openMessageBox();
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(pumpUntil([&] { return openMessageBox() != nullptr; }));  // "the update list was reset"
    openMessageBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitForRuns(2)) << statusTrail();
    EXPECT_EQ(install.read("one.txt"), "1") << "installed again";
    EXPECT_EQ(window->statusText().toStdString(), text("117"));
}

TEST_P(MainWindowActionsTest, TheSlidingSettingsPanel) {
    writeConfig();
    picture("config.png", 20, 20);
    writeStyle({"BUTTON_CONFIG", "config.png", "BUTTON_CONFIG_X", "5", "BUTTON_CONFIG_Y", "5", "SLIDE_CONFIG", "-1",
                "BOX_CONFIG_W", "400", "BOX_CONFIG_H", "300", "BOX_CONFIG_X", "100", "BOX_CONFIG_Y", "50"});
    create();
    EXPECT_TRUE(control<QWidget>("settingsHost")->isVisible() || !control<QWidget>("settingsHost")->isHidden());
    EXPECT_EQ(window->settingsPanelWidth(), 0);
    // Closed, it lets clicks through to what lies below (the news view); open, it takes them.
    EXPECT_TRUE(control<QWidget>("settingsHost")->testAttribute(Qt::WA_TransparentForMouseEvents));
    std::vector<int> widths;
    window->onSettingsClicked();
    ASSERT_TRUE(window->isSettingsPanelMoving());
    window->onSettingsClicked();  // ignored while it moves
    while (window->isSettingsPanelMoving() && widths.size() < 10000) {
        widths.push_back(window->settingsPanelWidth());
        test::pumpFor(5);
    }
    EXPECT_EQ(window->settingsPanelWidth(), 400);
    EXPECT_FALSE(control<QWidget>("settingsHost")->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It grew step by step, never backwards.
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
    // It hangs from the host's right edge.
    EXPECT_EQ(control<QWidget>("settingsFrame")->geometry(), QRect(0, 0, 400, 300));
    // A press on an empty spot of the open panel leaves it open; one on the window's background
    // closes it.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(480, 330));
    test::pumpFor(50);
    EXPECT_EQ(window->settingsPanelWidth(), 400);
    EXPECT_FALSE(window->isSettingsPanelMoving());
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(900, 700));
    ASSERT_TRUE(pumpUntil([&] { return !window->isSettingsPanelMoving() && window->settingsPanelWidth() == 0; }, 2000));

    // What the page lists is read each time it opens: an archive put into "Custom GRF/" while it
    // was closed is there.
    install.write("Custom GRF/late.grf", "GRF");
    window->onSettingsClicked();
    ASSERT_TRUE(pumpUntil([&] { return window->settingsPanelWidth() == 400; }, 5000));
    QComboBox* list = window->findChild<SettingsPage*>("settingsPage")->archiveList();
    EXPECT_NE(list->findText("late"), -1);
}

// Closing while a package downloads asks one question, whether to stop it and close; a yes stops
// the download, so the notice window has nothing left to ask.
TEST_P(MainWindowActionsTest, AClosingDuringAPackageDownloadAsksOnce) {
    test::PackageServer package;
    package.pieceDelayMs = 50;
    writeConfig({"URL_DATA", package.url()});
    create();
    bool ended = false;
    window->onEndApplication = [&] { ended = true; };
    notice.openDataPackagePage();
    notice.dataButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return notice.isDownloading(); }));
    window->onCloseClicked();
    QMessageBox* question = openMessageBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text().toStdString(), text("265"));
    question->button(QMessageBox::Yes)->click();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(notice.isDownloading());
    notice.close();
    test::pumpFor(50);
    EXPECT_EQ(openMessageBox(), nullptr) << "no second question";
}

// The tray icon has its menu: the window back, or the launcher closed (with the same question).
TEST_P(MainWindowActionsTest, TheTrayIconHasAMenu) {
    writeConfig();
    create();
    QMenu* menu = window->trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Show");
    EXPECT_EQ(menu->actions()[1]->text(), "Quit");
    window->hide();
    menu->actions()[0]->trigger();
    EXPECT_TRUE(window->isVisible());
    menu->actions()[1]->trigger();
    QMessageBox* question = openMessageBox();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Do you really want to close the launcher?");
    question->button(QMessageBox::No)->click();
}

// Picking a language in the settings changes the texts of every open window at once: the
// status line (and its prefix), tooltips, the settings' own labels and the notice window.
TEST_P(MainWindowActionsTest, ALanguageChangeAppliesToTheOpenWindowsAtOnce) {
    writeConfig();
    NoticeWindow notice;
    createAndShow();
    ASSERT_TRUE(waitForRuns(1)) << statusTrail();
    EXPECT_EQ(window->statusText().toStdString(), text("117"));
    auto* page = window->findChild<SettingsPage*>("settingsPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->applyButton()->text(), "Apply");
    page->storeLanguage(2);
    EXPECT_EQ(store::readLanguageSetting(), 2);
    EXPECT_EQ(window->statusText().toStdString(), store::languageText("117", "esp.json"));
    EXPECT_EQ(control<StatusLabel>("statusLabel")->prefix(), "Estado: ");
    EXPECT_EQ(control<QWidget>("refreshButton")->toolTip(), "Buscar actualizaciones en el servidor");
    EXPECT_EQ(page->applyButton()->text(), "Aplicar");
    EXPECT_EQ(notice.findChild<QPushButton*>("cancelButton")->text(), "Cancelar");
    page->storeLanguage(1);
    EXPECT_EQ(window->statusText().toStdString(), store::languageText("117", "br.json"));
}

TEST_P(MainWindowActionsTest, TheModalSettingsWindow) {
    writeConfig();
    SettingsWindow settings;
    create();
    window->setSettingsWindow(&settings);
    window->onSettingsClicked();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->settingsPanelWidth(), 0);
}

TEST_P(MainWindowActionsTest, LinkButtons) {
    writeConfig();
    for (int n : {1, 2, 3, 4, 9}) picture("l" + std::to_string(n) + ".png", 10, 10);
    install.write("tools/run.sh", "#!/bin/sh\n");
    std::filesystem::permissions(install.root() / "tools/run.sh", std::filesystem::perms::owner_all);
    writeStyle({"BUTTON_NAME1",   "l1.png",
                "BUTTON_X1",      "0",
                "BUTTON_Y1",      "0",
                "BUTTON_ACTION1", "https://example.org/a",
                "BUTTON_NAME2",   "l2.png",
                "BUTTON_X2",      "0",
                "BUTTON_Y2",      "0",
                "BUTTON_ACTION2", "tools/run.sh",
                "BUTTON_NAME3",   "l3.png",
                "BUTTON_X3",      "0",
                "BUTTON_Y3",      "0",
                "BUTTON_NAME4",   "l4.png",
                "BUTTON_X4",      "0",
                "BUTTON_Y4",      "0",
                "BUTTON_ACTION4", "HTTP://example.org/b",
                "BUTTON_NAME9",   "l9.png",
                "BUTTON_X9",      "0",
                "BUTTON_Y9",      "0",
                "BUTTON_ACTION9", "https://example.org/never"});
    VORN_SKIP_ON_WINDOWS("programs and documents open through the shell's default verb there (tests/game/windows)");
    auto runner = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(runner);
    createAndShow();
    for (int n : {1, 2, 3, 4}) window->onLinkClicked(n);
    const std::string script = platform::pathText(install.root() / "tools/run.sh");
    // "HTTP" in capitals is no web address to the button: it goes to the desktop's opener like
    // any other document, which may still open it.
    EXPECT_EQ(runner->lines(), (std::vector<std::string>{test::kOpenerPrefix + "https://example.org/a", script,
                                                         test::kOpenerPrefix + "HTTP://example.org/b"}));
    // Button 9 hides the window to the tray, and its action is not used.
    window->onLinkClicked(9);
    EXPECT_TRUE(window->isHidden());
    EXPECT_EQ(runner->lines().size(), 3u);
    // A click on the tray icon shows it again, and the checks of a show run again.
    showDone = false;
    emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(pumpUntil([&] { return showDone; }));
    EXPECT_TRUE(window->isVisible());
}

TEST_P(MainWindowActionsTest, CloseAsksFirst) {
    writeConfig();
    create();
    int ended = 0;
    window->onEndApplication = [&] { ++ended; };
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        window->onCloseClicked();
        QMessageBox* box = openMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), text("137"));
        box->button(answer)->click();
    }
    EXPECT_EQ(ended, 1);
}

// The window manager's close (Alt+F4) asks the close button's question; No keeps the window.
TEST_P(MainWindowActionsTest, TheWindowManagersCloseAsksToo) {
    writeConfig();
    createAndShow();
    int ended = 0;
    window->onEndApplication = [&] { ++ended; };
    // A close as the window system sends it (Alt+F4, the title bar's button).
    const auto systemClose = [&] {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QCoreApplication::instance()->notify(window, &close);  // sendEvent would clear the flag
    };
    systemClose();
    QMessageBox* box = openMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), text("137"));
    systemClose();  // a second request while the question is open adds none
    EXPECT_EQ(box, openMessageBox());
    box->button(QMessageBox::No)->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ended, 0);
    systemClose();
    openMessageBox()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(ended, 1);
}

// A command service of our own: the launcher's window connects to it.
TEST_P(MainWindowActionsTest, ANotifyFromTheCommandServiceShowsACornerWindowThatClosesItself) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    const int port = server->listeningPort();
    configPairs[11] = std::to_string(port);
    writeConfig();
    site.backgroundName.clear();
    create();
    window->setNotificationSink(std::make_shared<CornerNotifications>());
    ASSERT_TRUE(pumpUntil([&] { return !server->clients().empty(); }));
    const std::string picture = site.url() + "/picture.png";
    // The picture is made here: Qt is used on this thread only, never on the server's.
    const std::string bytes = pictureBytes("png", 4, 4);
    site.updates.loopback().http().Get("/picture.png", [bytes](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "image/png");
    });
    const std::string payload =
        store::encipher(R"({"url":")" + picture + R"(","link":"https://example.org/news"})", store::configKey());
    // The reply comes from the connection's thread while this thread keeps the windows going.
    std::shared_ptr<channel::LineMessage> reply;
    std::thread sender([&] { reply = server->send(server->clients().front(), "/notify?" + payload); });
    NotificationPopup* popup = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<NotificationPopup*>(w); p && p->isVisible()) popup = p;
        return popup != nullptr;
    }));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    QPointer<NotificationPopup> alive(popup);
    EXPECT_EQ(popup->size(), QSize(363, 176));
    EXPECT_EQ(popup->y(), screen.height() - 176 - 50);
    ASSERT_TRUE(pumpUntil([&] { return alive && alive->x() == screen.width() - 363 - 10; }, 2900));
    EXPECT_TRUE(alive->isClosingScheduled());
    // Closed and gone once it has been in full view for its time.
    ASSERT_TRUE(pumpUntil([&] { return alive.isNull(); }, NotificationPopup::kVisibleMs + 2000));
    sender.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success"})");

    // A picture that cannot be loaded shows nothing: the reply (at once) is success, the log says why.
    const std::string missing = store::encipher(
        R"({"url":")" + site.url() + R"(/missing.png","link":"https://example.org/news"})", store::configKey());
    std::atomic<bool> answered{false};
    std::thread second([&] {
        reply = server->send(server->clients().front(), "/notify?" + missing);
        answered = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return answered.load(); }));
    second.join();
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success"})");
    ASSERT_TRUE(pumpUntil([&] {
        const auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The notification's picture could not be loaded") != std::string::npos;
        });
    }));
    QCoreApplication::processEvents();  // whatever was handed to the UI thread before the failure
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<NotificationPopup*>(w), nullptr);
    server->stop();
}

// Notifications that arrive together stack upwards from the corner without covering each other;
// when the screen is full the next ones wait for a place; the pointer on one keeps it open.
TEST(CornerNotificationsTest, StackQueueAndHover) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int fit =
        (area.height() - 50 + NotificationPopup::kGap) / (NotificationPopup::kHeight + NotificationPopup::kGap);
    ASSERT_GE(fit, 2);
    for (int i = 0; i < fit + 2; ++i)
        NotificationPopup::present("bottom-right", QString::number(i), QImage(), QString());
    std::vector<NotificationPopup*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<NotificationPopup*>(w); p && p->isVisible()) shown.push_back(p);
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->slot() < b->slot(); });
    ASSERT_EQ(static_cast<int>(shown.size()), fit);
    EXPECT_EQ(NotificationPopup::waitingCount(), 2);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->y(), shown[i - 1]->y() - NotificationPopup::kHeight - NotificationPopup::kGap);
        EXPECT_EQ(shown[i]->pictureUrl(), QString::number(static_cast<int>(i)));  // in the order they came
    }
    EXPECT_GE(shown.back()->y(), area.top());

    // The pointer rests on the first: it stays until the pointer leaves, then for its full time.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(shown[0], &enter);
    EXPECT_FALSE(shown[0]->isClosingScheduled());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(shown[0], &leave);
    EXPECT_TRUE(shown[0]->isClosingScheduled());
    EXPECT_GT(shown[0]->remainingMs(), NotificationPopup::kVisibleMs - 1000);

    // One closes: the oldest waiting one takes its place.
    const int freed = shown[1]->y();
    shown[1]->close();
    NotificationPopup* next = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<NotificationPopup*>(w); p && p->pictureUrl() == QString::number(fit)) next = p;
        return next != nullptr;
    }));
    EXPECT_EQ(next->y(), freed);
    EXPECT_EQ(NotificationPopup::waitingCount(), 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<NotificationPopup*>(w)) p->close();
    ASSERT_TRUE(pumpUntil([] { return NotificationPopup::waitingCount() == 0; }));
    const auto popups = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<NotificationPopup*>(w)) n += p->isVisible();
        return n;
    };
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<NotificationPopup*>(w)) p->close();
    EXPECT_TRUE(pumpUntil([&] { return popups() == 0; }));
}

TEST_P(MainWindowActionsTest, ACornerWindowOpensOnlyWebLinks) {
    auto runner = std::make_shared<platform::RecordingCommandRunner>();
    platform::setCommandRunner(runner);
    for (const char* link : {"https://example.org/n", "file:///etc/passwd", ""}) {
        NotificationPopup* popup =
            NotificationPopup::showInCorner("top-left", QString(), QImage(), QString::fromLatin1(link));
        EXPECT_EQ(popup->pos(), QPoint(-363, 10));  // it slides in from beyond the left edge
        QPointer<NotificationPopup> alive(popup);
        QTest::mouseClick(popup->picture(), Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(alive.isNull(), std::string(link) != "") << link;  // a click closes it, unless there is no link
        if (alive) alive->close();
    }
    EXPECT_EQ(runner->lines(), (std::vector<std::string>{test::kOpenerPrefix + "https://example.org/n"}));
}

INSTANTIATE_TEST_SUITE_P(PlayersFolders, MainWindowActionsTest, ::testing::ValuesIn(kPlayersFolders),
                         playersFolderName);

}  // namespace
}  // namespace vorn::ui
