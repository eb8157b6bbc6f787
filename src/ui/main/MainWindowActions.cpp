// The actions behind the main window's buttons: Play, the manual update check, the new-version
// indicator, the settings panel, close, minimise, the tools program and the link buttons.
#include <QMediaPlayer>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "actions/PlayChecks.h"
#include "actions/RefreshChecks.h"
#include "api/PatchServerApi.h"
#include "common/Error.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "game/OperatorPrograms.h"
#include "game/Processes.h"
#include "game/ToolsProgram.h"
#include "platform/Desktop.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "startup/ReleaseOffer.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/MessageKeys.h"
#include "store/SandboxList.h"
#include "store/Style.h"
#include "ui/main/ClientWatchers.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MediaPlayers.h"
#include "ui/main/SettingsPanel.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/platform/JobRunner.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/PlayerTexts.h"
#include "ui/widgets/WindowPlacement.h"
#include "update/UpdateRun.h"

namespace vorn::ui {

namespace fs = std::filesystem;

void MainWindow::onPlayClicked() {
    if (m_playChecking) return;  // the checks of the last click are still under way
    m_playChecking = true;
    const std::string securityHash = m_securityHash;
    runInBackground<actions::PlayDecision>(
        this,
        [securityHash] {
            actions::LiveEnvironment environment;
            return actions::checkPlay(securityHash, environment);
        },
        [this](Outcome<actions::PlayDecision>& outcome) {
            m_playChecking = false;
            try {
                const actions::PlayDecision& d = outcome.get();
                m_serverUrl = d.serverUrl;
                if (!d.statusKey.empty()) {
                    setStatusKey(d.statusKey, d.statusSuffix);
                } else {
                    m_clientCount = d.runningClients;
                    if (d.startClient) {
                        // What the status said before any client ran comes back when the last
                        // one has ended.
                        if (m_shownStatus.key != store::msg::kGameAlreadyRunning) m_statusBeforeClients = m_shownStatus;
                        launchClient(d.configuration.gameProgram);
                        m_media->stopMusic();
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
    const bool withLogin = m_loginMode == store::LoginMode::LoginPanel;
    const std::string login = m_controls.loginPanel->loginEdit()->text().toStdString();
    const std::string password = m_controls.loginPanel->passwordEdit()->text().toStdString();
    const auto arguments = game::clientArguments(m_loginMode, login, password);
    if (!arguments) return;
    m_clients->launch(gameExe, *arguments, withLogin, login, password);
}

void MainWindow::updateClientCount() {
    m_clientCount = game::countProcesses(store::Configuration::read().gameProgram);
    if (m_clientCount > 0) {
        setStatusKey(store::msg::kGameAlreadyRunning, " (" + std::to_string(m_clientCount) + ")");
    } else if (!m_statusBeforeClients.key.empty()) {
        setStatusKey(m_statusBeforeClients.key, m_statusBeforeClients.suffix);
    } else {
        setStatus(m_statusBeforeClients.text);
    }
    emit clientCountChanged(m_clientCount);
}

void MainWindow::hideToTray(bool hideWindow) {
    m_tray->show();
    if (hideWindow)
        hide();
    else
        showMinimized();
    m_tray->showMessage(QStringLiteral("VORN Patcher"), uiText(store::msg::kMinimizedToTray),
                        QSystemTrayIcon::Information);
}

void MainWindow::onRefreshClicked() {
    // The checks read the whole main archive: on a worker.
    runInBackground<actions::RefreshDecision>(
        this,
        [] {
            actions::LiveEnvironment environment;
            return actions::checkRefresh(environment);
        },
        [this](Outcome<actions::RefreshDecision>& outcome) {
            try {
                const actions::RefreshDecision& decision = outcome.get();
                if (decision.closeClientsFirst) showNotice(this, uiText(store::msg::kCloseClientsFirst));
                if (!decision.statusKey.empty()) setStatusKey(decision.statusKey, decision.statusSuffix);
                if (decision.startUpdateRun) requestUpdateRun(actions::RunKind::Manual);
            } catch (const std::exception& e) {
                failShow(e);
            }
            emit refreshChecked();
        });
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
    // Remembered, so a release that leaves this launcher as it was is not offered again.
    startup::recordReleaseAttempt(m_offeredVersion, m_version);
    m_controls.newVersionIndicator->hide();
    if (onEndApplication) onEndApplication();
}

void MainWindow::onSettingsClicked() {
    // The style is read at each click: it decides between the sliding panel and the window.
    if (!store::Style::read().slidingSettings()) {
        if (m_settingsWindow) {
            m_settingsWindow->setWindowModality(Qt::ApplicationModal);
            makeOwned(m_settingsWindow, this);
            m_settingsWindow->show();  // sized to its texts as it shows
            placeOver(m_settingsWindow, this);
            m_settingsWindow->raise();
        }
        return;
    }
    m_settingsPanel->toggle();
}

int MainWindow::settingsPanelWidth() const { return m_settingsPanel->width(); }

bool MainWindow::isSettingsPanelMoving() const { return m_settingsPanel->isMoving(); }

void MainWindow::onCloseClicked() {
    QPointer<MainWindow> self(this);
    if (m_closeQuestionOpen) return;  // one question at a time
    m_closeQuestionOpen = true;
    // With a package downloading, the one question is whether to stop it and close; a yes stops
    // it here, so the notice window has nothing left to ask.
    const bool downloading = m_notice && m_notice->isDownloading();
    QPointer<NoticeWindow> notice(m_notice);
    askQuestion(
        this, uiText(downloading ? store::msg::kStopDownloadQuestion : store::msg::kCloseQuestion),
        [self, notice] {
            if (!self) return;
            if (notice) notice->stopDownloadForClose();
            self->m_closeConfirmed = true;
            if (self->onEndApplication) self->onEndApplication();
        },
        QMessageBox::Yes,
        [self] {
            if (self) self->m_closeQuestionOpen = false;
        });
}

void MainWindow::onMinimizeClicked() { hideToTray(false); }

void MainWindow::onToolsClicked() {
    if (const Status refused = game::toolsProgramRefusal(store::Configuration::read()); !refused) {
        store::EventLog::note("The tools button started nothing", refused.reason());
        return;
    }
    platform::openFile(platform::pathText(platform::dataFolder() / platform::companionProgramName("vorntools")), "",
                       platform::pathText(platform::programFolder()));
}

void MainWindow::onLinkClicked(int number) {
    if (number == 9) {
        hideToTray(true);
        return;
    }
    if (number < 1 || number > kLinkButtonCount) return;
    // A web address opens in the browser; a program of the operator runs from the program folder,
    // no shell; anything else the style names is refused.
    const game::LinkAction action = game::linkAction(m_skin.linkActions[static_cast<size_t>(number - 1)]);
    switch (action.kind) {
        case game::LinkAction::Kind::WebAddress: platform::openUrl(action.address); break;
        case game::LinkAction::Kind::Program:
            platform::openFile(platform::pathText(action.program), "", platform::pathText(platform::programFolder()));
            break;
        case game::LinkAction::Kind::Refused:
            store::EventLog::note("Refused the action of link button " + std::to_string(number), action.reason);
            setStatusKey(store::msg::kProgramRefused, {});
            break;
        case game::LinkAction::Kind::None: break;
    }
}

}  // namespace vorn::ui
