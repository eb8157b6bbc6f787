#pragma once
// The launcher's main window: laid out from the operator's skin when it is created, it checks
// the installation each time it is shown and then brings the client up to date with an update
// run on a worker thread, whose reports become the status line and the progress picture.
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/RunCompletion.h"
#include "actions/ShowChecks.h"
#include "common/Job.h"
#include "startup/StartupContext.h"
#include "store/Configuration.h"
#include "ui/main/Skin.h"
#include "update/UpdateRun.h"

class QAction;
class QLabel;
class QMenu;

namespace vorn::channel {
class CommandChannel;
class NotificationSink;
}  // namespace vorn::channel

namespace vorn::ui {

class AnimatedCursor;
class AnimatedPicture;
class BrowserPanel;
class ClientWatchers;
class LayoutGuide;
class LoginPanel;
class MediaPlayers;
class NoticeWindow;
class PictureControl;
class RunController;
class SettingsPanel;
class SettingsWindow;
class StatusLabel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window: cursor, language, tray icon, command channel, version, option file,
    // login panel and remembered login, then the skin (its server background on a worker).
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // What the preparation handed over: the live-stream flag and the security module's
    // expected fingerprint.
    void setStartupContext(const startup::StartupContext& context);
    void setLiveOnline(bool online) { m_liveOnline = online; }
    bool liveOnline() const { return m_liveOnline; }
    // The notice window the completion of a run opens (owned by the application).
    void setNoticeWindow(NoticeWindow* notice);
    // Where corner notifications of the command channel go.
    void setNotificationSink(std::shared_ptr<channel::NotificationSink> sink) { m_notificationSink = std::move(sink); }

    // The settings window the settings button opens when the style asks for no sliding panel.
    void setSettingsWindow(SettingsWindow* settings);
    // How the window ends the application (close confirmed, the updater started).
    std::function<void()> onEndApplication;

    // Starts an update run on a worker thread; false (nothing started) while a run is going. The
    // manual check of the refresh button fetches the archive list first, and its completion only
    // stores the hash.
    bool requestUpdateRun(actions::RunKind kind = actions::RunKind::Show);

    // The actions of the window's buttons.
    void onPlayClicked();
    void onRefreshClicked();
    // Restore or Reset Update List of the settings undid updates: a run follows at once.
    void onUpdatesUndone();
    // Shows the window again, in front (the tray's click and its "Show").
    void bringBack();
    void onNewVersionClicked();
    void onSettingsClicked();
    void onCloseClicked();
    void onMinimizeClicked();
    void onToolsClicked();
    void onLinkClicked(int number);  // 1 to 16
    int clientCount() const { return m_clientCount; }
    int settingsPanelWidth() const;
    bool isSettingsPanelMoving() const;
    bool isRunGoing() const;

    const Skin& skin() const { return m_skin; }
    bool isCreationFinished() const { return m_creationFinished; }
    bool hasCommandChannel() const { return m_channel != nullptr; }
    QString statusText() const;
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    BrowserPanel* browser() const { return m_browser; }
    AnimatedCursor* cursor() const { return m_cursor; }

signals:
    // The skin is laid out (or its loading stopped at an error).
    void creationFinished();
    // The checks of a show ended (with a stop, an error, or a run started).
    void showChecksFinished();
    // A run's completion has been handled on the UI thread.
    void updateRunFinished();
    // Play's checks ended (a client started, or Play stopped with a status or an error).
    void playChecked();
    // The refresh button's checks ended (a run started, or a stop shown).
    void refreshChecked();
    // The game clients were counted again after one started or ended.
    void clientCountChanged(int count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void create();
    // One step of the window's creation: a failure logs one line naming it; the rest goes on.
    template <typename Step>
    void creationStep(const char* what, Step&& run);
    void runShowSequence();
    void applyShowDecision(const actions::ShowDecision& decision);
    void showRunReport(const JobReport& report);
    void failShow(const std::exception& e);
    void logError(const std::string& detail);
    // A status text as it arrived (an update run's report), or one looked up by its key with a
    // suffix: the latter is shown again in the new language when the player changes it.
    void setStatus(const QString& text);
    void setStatusKey(const std::string& key, const std::string& suffix = {});
    void retranslate();
    // Logs and shows which pictures the skin lacks (plain buttons stand in for them).
    void noteMissingPictures();
    QString missingPicturesLine() const;
    std::string missingPictureNames() const;
    void applyProgress(int code);
    QRect browserPlace() const;
    void connectHover(PictureControl* control, const std::string* name);
    void finishRun(const std::optional<std::string>& lastHash, actions::RunKind kind);
    void onRunFinished(actions::RunKind kind, std::optional<std::string> lastHash, std::string hashError,
                       std::exception_ptr failure);
    void launchClient(const std::string& gameExe);
    void updateClientCount();
    void hideToTray(bool hideWindow);
    void placeOnScreen();

    // Controls, named by role: the ones the skin lays out, then the window's own.
    SkinControls m_controls;
    QWidget* m_base = nullptr;
    // The window's parts, each of one concern.
    SettingsPanel* m_settingsPanel = nullptr;
    MediaPlayers* m_media = nullptr;
    RunController* m_runs = nullptr;
    ClientWatchers* m_clients = nullptr;
    QPointer<QWidget> m_settingsWindow;
    QMenu* m_trayMenu = nullptr;
    QAction* m_trayShow = nullptr;
    QAction* m_trayQuit = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_skinNotice = nullptr;
    LayoutGuide* m_layoutGuide = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    BrowserPanel* m_browser = nullptr;
    AnimatedCursor* m_cursor = nullptr;
    QPointer<NoticeWindow> m_notice;

    Skin m_skin;
    struct ShownStatus {
        std::string key;  // empty: the text came as it is
        std::string suffix;
        QString text;
    };
    ShownStatus m_shownStatus;
    ShownStatus m_statusBeforeClients;  // what the status said before Play started a client
    std::string m_serverUrl;
    std::string m_version;
    std::string m_offeredVersion;                           // the release the new-version indicator installs
    store::LoginMode m_loginMode = store::LoginMode::None;  // read at the window's creation
    bool m_liveOnline = false;
    std::string m_securityHash;  // the security module's fingerprint at the last show
    std::string m_channelName;   // live-stream channel of the last show
    bool m_creationFinished = false;
    bool m_showPending = false;
    bool m_wasVisible = false;
    bool m_placed = false;
    bool m_closeConfirmed = false;
    bool m_closeQuestionOpen = false;

    std::shared_ptr<channel::NotificationSink> m_notificationSink;
    std::shared_ptr<channel::CommandChannel> m_channel;

    bool m_playChecking = false;
    int m_clientCount = 0;
};

}  // namespace vorn::ui
