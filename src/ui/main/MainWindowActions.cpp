// The actions behind the main window's buttons: Play, the manual update check, the new-version
// indicator, the settings panel, close, minimise, the tools program and the link buttons.
#include <QMediaPlayer>
#include <QPushButton>
#include <QVariantAnimation>
#include <chrono>
#include <thread>

#include "api/PatchServerApi.h"
#include "common/Error.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "game/Processes.h"
#include "game/ToolsProgram.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/SandboxList.h"
#include "ui/app/Application.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/platform/Background.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PictureControl.h"

namespace vorn::ui {

namespace fs = std::filesystem;

namespace {

std::string config(const std::string& key) { return store::readConfigValue(key, platform::dataFolder()); }

int strictInt(const std::string& text) {
    int64_t v = 0;
    if (!parseInt64(text, v) || v < INT32_MIN || v > INT32_MAX) throw ConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(v);
}

constexpr int kSettingsSlideMs = 300;

}  // namespace

// What Play's checks on a worker decided.
struct MainWindow::PlayDecision {
    std::string stopKey;     // a status text key when Play stops, with its appendix
    std::string stopSuffix;
    std::string serverUrl;  // read again at each click
    std::string gameExe;
    int running = 0;
    int limit = 0;
};

void MainWindow::onPlayClicked() {
    if (m_playChecking) return;  // the checks of the last click are still under way
    m_playChecking = true;
    const std::string securityHash = m_securityHash;
    runInBackground<PlayDecision>(
        this,
        [securityHash] {
            PlayDecision d;
            const std::string serverUrl = config("URL_BASE");
            d.serverUrl = serverUrl;
            // A newer configuration replaces the local one.
            const fs::path configFile = platform::dataFolder() / "config.json";
            const std::string fresh = api::PatchServerApi::fetchConfig(serverUrl, store::fileFingerprint(configFile));
            if (!fresh.empty()) platform::writeFileAtomic(configFile, fresh);
            const std::string expected = config("HASH_SECURITY");
            const bool sandbox = store::isSandboxMachine();
            const std::string grfName = config("GRF_NAME");
            update::UpdateRun::recoverInterruptedWorkWhenIdle();
            if (!sandbox && !store::isMainArchiveAsRecorded(grfName)) {
                d.stopKey = "105";
                d.stopSuffix = " (" + grfName + ")";
                return d;
            }
            game::deleteClientLibraries();
            if (securityHash != expected && !sandbox && !api::PatchServerApi::downloadSecurityModule(serverUrl)) {
                d.stopKey = "107";
                return d;
            }
            d.gameExe = config("GAME_EXE");
            d.running = game::countProcesses(d.gameExe);
            d.limit = strictInt(config("MAX_CLIENTS"));
            return d;
        },
        [this](Outcome<PlayDecision>& outcome) {
            m_playChecking = false;
            try {
                const PlayDecision& d = outcome.get();
                m_serverUrl = d.serverUrl;
                if (!d.stopKey.empty()) {
                    setStatus(QString::fromStdString(text(d.stopKey) + d.stopSuffix));
                } else {
                    m_clientCount = d.running;
                    if (d.limit > d.running) {
                        launchClient(d.gameExe);
                        if (m_musicPlayer) m_musicPlayer->stop();
                        hideToTray(false);
                    }
                }
            } catch (const std::exception& e) {
                showApplicationError(QString::fromStdString(e.what()));
            }
            emit playChecked();
        });
}

void MainWindow::launchClient(const std::string& gameExe) {
    // The client's command line: plain, or with the account typed into the login panel.
    std::string arguments;
    const bool withLogin = m_loginMode == "-1";
    const std::string login = m_loginPanel->loginEdit()->text().toStdString();
    const std::string password = m_loginPanel->passwordEdit()->text().toStdString();
    if (m_loginMode == "0") arguments = "-1sak1";
    else if (withLogin) arguments = "-t:" + password + " " + login + " -1rag1";
    else return;
    QPointer<MainWindow> self(this);
    auto countAgain = [self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] { if (self) self->updateClientCount(); }, Qt::QueuedConnection);
    };
    // One worker per client, watching for its end; the window never waits for it, and when the
    // window goes the worker stops watching (the client keeps running).
    m_clientWatchers.emplace_back([gameExe, arguments, withLogin, login, password, countAgain, closing = m_closing] {
        platform::ChildProcess process;
        uint32_t processId = 0;
        try {
            if (!game::startClient(gameExe, arguments, platform::programFolder().string(), process, processId)) return;
            countAgain();
            if (withLogin) store::writeConfigPairs({"user", login, "pass", password}, platform::dataFolder(), "start.json");
        } catch (const std::exception&) {
            // The client runs; only its record failed.
        }
        while (process.valid() && !closing->load()) {
            if (process.waitFor(std::chrono::milliseconds(200))) {
                if (!closing->load()) countAgain();
                return;
            }
        }
    });
}

void MainWindow::updateClientCount() {
    m_clientCount = game::countProcesses(config("GAME_EXE"));
    setStatus(QString::fromStdString(text("108") + " (" + std::to_string(m_clientCount) + ")"));
    emit clientCountChanged(m_clientCount);
}

void MainWindow::hideToTray(bool hideWindow) {
    m_tray->show();
    if (hideWindow) hide();
    else showMinimized();
    m_tray->showMessage(QStringLiteral("VORN Patcher"), QStringLiteral("Patcher minimizado com sucesso."),
                        QSystemTrayIcon::Information);
}

void MainWindow::onRefreshClicked() {
    try {
        if (game::isProcessRunning(config("GAME_EXE"))) {
            showNotice(this, QStringLiteral("Feche todos os clientes antes verificar atualização"));
            return;
        }
        const std::string grfName = config("GRF_NAME");
        update::UpdateRun::recoverInterruptedWorkWhenIdle();
        if (!store::isSandboxMachine() && !store::isMainArchiveAsRecorded(grfName)) {
            setStatus(QString::fromStdString(text("105") + " (" + grfName + ")"));
            return;
        }
        requestUpdateRun(RunKind::Manual);
    } catch (const std::exception& e) {
        failShow(e);
    }
}

void MainWindow::onNewVersionClicked() {
    platform::StartOptions options;
    options.argv = {platform::pathText(platform::dataFolder() / platform::companionProgramName("autoupdate"))};
    options.workingFolder = platform::dataFolder();
    options.detached = true;
    options.quiet = true;
    const auto pid = platform::startProcess(options);
    if (!pid) return;
    platform::reapInBackground(*pid);
    m_newVersionIndicator->hide();
    if (onEndApplication) onEndApplication();
}

void MainWindow::onSettingsClicked() {
    if (SkinLoader::styleValue("SLIDE_CONFIG") != "-1") {
        if (m_settingsWindow) {
            m_settingsWindow->setWindowModality(Qt::ApplicationModal);
            m_settingsWindow->show();
            m_settingsWindow->raise();
        }
        return;
    }
    // The sliding panel: closed opens, open closes, moving ignores the click.
    if (m_settingsAnimation->state() == QAbstractAnimation::Running) return;
    if (!m_settingsPrepared) {
        m_settingsPrepared = true;
        emit settingsPanelPrepared();
    }
    if (settingsPanelWidth() == 0) slideSettingsPanel(m_skin.settingsWidth);
    else if (settingsPanelWidth() == m_skin.settingsWidth) slideSettingsPanel(0);
}

int MainWindow::settingsPanelWidth() const { return m_settingsFrame->width(); }

bool MainWindow::isSettingsPanelMoving() const { return m_settingsAnimation->state() == QAbstractAnimation::Running; }

void MainWindow::slideSettingsPanel(int to) {
    m_settingsAnimation->stop();
    m_settingsAnimation->setDuration(kSettingsSlideMs);
    m_settingsAnimation->setStartValue(settingsPanelWidth());
    m_settingsAnimation->setEndValue(to);
    m_settingsAnimation->start();
}

void MainWindow::setSettingsPanelWidth(int width) {
    // The frame hangs from the right edge of its host and grows leftwards; its content keeps its
    // full size and slides in with it: a left strip (153 of 470) and the settings beside it.
    const int host = m_settingsHost->width();
    const int height = m_settingsHost->height();
    const int full = std::max(m_skin.settingsWidth, 1);
    const int strip = full * 153 / 470;
    const int offset = width - full;
    m_settingsFrame->setGeometry(host - width, 0, width, height);
    m_settingsLeftPanel->setGeometry(offset, 0, strip, height);
    m_settingsRightPanel->setGeometry(offset + strip, 0, full - strip, height);
    m_settingsPage->setGeometry(offset + strip, 0, full - strip, height);
}

void MainWindow::onCloseClicked() {
    QPointer<MainWindow> self(this);
    askQuestion(this, QString::fromStdString(text("137")), [self] {
        if (self && self->onEndApplication) self->onEndApplication();
    });
}

void MainWindow::onMinimizeClicked() { hideToTray(false); }

void MainWindow::onToolsClicked() {
    if (!game::isToolsProgramTrusted()) return;
    platform::openFile(platform::pathText(platform::dataFolder() / platform::companionProgramName("vorntools")), "",
                       platform::pathText(platform::programFolder()));
}

void MainWindow::onLinkClicked(int number) {
    if (number == 9) {
        hideToTray(true);
        return;
    }
    if (number < 1 || number > kLinkButtonCount) return;
    const std::string& action = m_skin.linkActions[static_cast<size_t>(number - 1)];
    if (action.empty()) return;
    // A web address opens in the browser; anything else runs from the program folder, no shell.
    if (startsWith(action, "http")) platform::openUrl(action);
    else platform::openFile(action, "", platform::programFolder().string());
}

}  // namespace vorn::ui
