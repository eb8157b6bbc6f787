#include "ui/main/MainWindow.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVideoWidget>
#include <QWindow>

#include "api/PatchServerApi.h"
#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "common/Text.h"
#include "platform/ProgramVersion.h"
#include "game/Processes.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/OptionFile.h"
#include "store/SandboxList.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/LayoutGuide.h"
#include "ui/main/LoginPanel.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/settings/SettingsPage.h"
#include "ui/platform/Background.h"
#include "ui/widgets/AnimatedCursor.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/Pictures.h"
#include "ui/widgets/StatusLabel.h"

namespace vorn::ui {

namespace fs = std::filesystem;

namespace {

std::string config(const std::string& key) { return store::readConfigValue(key, platform::dataFolder()); }

std::string styleSetting(const std::string& key) { return SkinLoader::styleValue(key); }

// The launcher's icon, drawn: an orange disc with a white "V".
QIcon launcherIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(245, 133, 13));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygon({QPoint(18, 18), QPoint(32, 46), QPoint(46, 18)}));
    return QIcon(pixmap);
}

// Hands the channel's notifications to whatever sink the window has when one arrives.
class WindowNotificationSink : public channel::NotificationSink {
public:
    explicit WindowNotificationSink(std::function<std::shared_ptr<channel::NotificationSink>()> current)
        : m_current(std::move(current)) {}
    bool show(const std::string& position, const std::string& pictureUrl, const std::string& picture,
              const std::string& link) override {
        auto sink = m_current();
        return sink && sink->show(position, pictureUrl, picture, link);
    }

private:
    std::function<std::shared_ptr<channel::NotificationSink>()> m_current;
};

}  // namespace

// The settings a show reads, in the order it reads them.
struct MainWindow::ShowSettings {
    bool sandbox = false;
    std::string grfName, gameExe, newsUrl, token, security, dataUrl, maxClients, advertisement, music, channel;
};

// What the show's checks on a worker found, in their order; the first stop ends them.
struct MainWindow::ShowChecks {
    enum class Stop { None, ServerOff, ArchiveChanged } stop = Stop::None;
    api::LauncherVersion version;
    int runningClients = 0;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Vorn Patcher"));
    setAttribute(Qt::WA_TranslucentBackground);
    buildControls();
    create();
}

MainWindow::~MainWindow() {
    stopRun();
    if (m_channel) m_channel->stop();
    m_closing->store(true);
    for (auto& watcher : m_clientWatchers) watcher.join();
}

void MainWindow::buildControls() {
    resize(1200, 720);
    m_base = new QWidget(this);
    m_base->setObjectName(QStringLiteral("base"));
    setCentralWidget(m_base);

    m_background = new PictureControl(PictureControl::Fit::Stretched, m_base);
    m_background->setObjectName(QStringLiteral("background"));
    m_background->setHitTestable(false);
    m_animatedBackground = new AnimatedPicture(m_base);
    m_animatedBackground->setObjectName(QStringLiteral("animatedBackground"));
    m_animatedBackground->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animatedBackground->hide();
    m_videoArea = new QWidget(m_base);
    m_videoArea->setObjectName(QStringLiteral("videoArea"));
    m_videoArea->setGeometry(0, 0, 0, 0);

    m_newsArea = new QWidget(m_base);
    m_newsArea->setObjectName(QStringLiteral("newsArea"));
    m_newsArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_liveArea = new QWidget(m_base);
    m_liveArea->setObjectName(QStringLiteral("liveArea"));
    m_liveArea->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto picture = [this](const char* name, PictureControl::Fit fit = PictureControl::Fit::Centered) {
        auto* p = new PictureControl(fit, m_base);
        p->setObjectName(QString::fromLatin1(name));
        p->setHitTestable(false);
        return p;
    };
    m_minimizeButton = picture("minimizeButton");
    m_settingsButton = picture("settingsButton");
    m_toolsButton = picture("toolsButton");
    m_closeButton = picture("closeButton");
    m_playButton = picture("playButton");
    m_playButton->setEnabled(false);
    m_refreshButton = picture("refreshButton");
    m_refreshButton->setToolTip(QStringLiteral("Verificar atualizações no servidor"));
    for (int i = 0; i < kLinkButtonCount; ++i)
        m_linkButtons[static_cast<size_t>(i)] = picture(QStringLiteral("linkButton%1").arg(i + 1).toLatin1().constData());
    m_progressPicture = picture("progressPicture", PictureControl::Fit::Stretched);
    m_progressPicture->setGeometry(0, 0, 0, 0);

    m_newVersionIndicator = new AnimatedPicture(m_base);
    m_newVersionIndicator->setObjectName(QStringLiteral("newVersionIndicator"));
    m_newVersionIndicator->setToolTip(QStringLiteral("Nova atualização disponível."));
    m_newVersionIndicator->useBuiltIn();
    m_newVersionIndicator->hide();

    m_statusLabel = new StatusLabel(m_base);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(0, 0, 0, 0);

    m_versionLabel = new QLabel(QStringLiteral("v1.0.0.0"), m_base);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 11pt; }"));
    m_versionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_loginPanel = new LoginPanel(m_base);

    m_settingsHost = new QWidget(m_base);
    m_settingsHost->setObjectName(QStringLiteral("settingsHost"));
    m_settingsHost->hide();
    // The sliding settings frame, closed (0 wide) at the right edge of its host.
    m_settingsFrame = new QWidget(m_settingsHost);
    m_settingsFrame->setObjectName(QStringLiteral("settingsFrame"));
    m_settingsLeftPanel = new PictureControl(PictureControl::Fit::Stretched, m_settingsFrame);
    m_settingsLeftPanel->setObjectName(QStringLiteral("settingsLeftPanel"));
    m_settingsRightPanel = new PictureControl(PictureControl::Fit::Stretched, m_settingsFrame);
    m_settingsRightPanel->setObjectName(QStringLiteral("settingsRightPanel"));
    m_settingsPage = new SettingsPage(SettingsPage::Variant::Panel, m_settingsFrame);
    connect(this, &MainWindow::settingsPanelPrepared, m_settingsPage, &SettingsPage::prepare);
    m_settingsAnimation = new QVariantAnimation(this);
    connect(m_settingsAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setSettingsPanelWidth(value.toInt()); });

    m_layoutGuide = new LayoutGuide(m_base);
    m_layoutGuide->hide();
    m_layoutGuide->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_browser = new BrowserPanel(m_base);
    m_cursor = new AnimatedCursor(this);

    // The tray icon, shown when the window hides to the tray; a click shows the window again.
    m_tray = new QSystemTrayIcon(launcherIcon(), this);
    m_tray->setToolTip(QStringLiteral("VORN Patcher"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        showNormal();
        raise();
        activateWindow();
    });

    connectHover(m_playButton, &m_skin.playName);
    connectHover(m_refreshButton, &m_skin.refreshName);
    connectHover(m_settingsButton, &m_skin.settingsName);
    connectHover(m_minimizeButton, &m_skin.minimizeName);
    connectHover(m_closeButton, &m_skin.closeName);
    connectHover(m_toolsButton, &m_skin.toolsName);
    for (size_t i = 0; i < m_linkButtons.size(); ++i) connectHover(m_linkButtons[i], &m_skin.linkNames[i]);

    connect(m_playButton, &PictureControl::clicked, this, &MainWindow::onPlayClicked);
    connect(m_refreshButton, &PictureControl::clicked, this, &MainWindow::onRefreshClicked);
    connect(m_settingsButton, &PictureControl::clicked, this, &MainWindow::onSettingsClicked);
    connect(m_closeButton, &PictureControl::clicked, this, &MainWindow::onCloseClicked);
    connect(m_minimizeButton, &PictureControl::clicked, this, &MainWindow::onMinimizeClicked);
    connect(m_toolsButton, &PictureControl::clicked, this, &MainWindow::onToolsClicked);
    for (size_t i = 0; i < m_linkButtons.size(); ++i)
        connect(m_linkButtons[i], &PictureControl::clicked, this, [this, i] { onLinkClicked(static_cast<int>(i) + 1); });
    m_newVersionIndicator->installEventFilter(this);
    onEndApplication = [] { QCoreApplication::quit(); };
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_newVersionIndicator && event->type() == QEvent::MouseButtonRelease) {
        onNewVersionClicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setSettingsWindow(QWidget* settings) { m_settingsWindow = settings; }

void MainWindow::connectHover(PictureControl* control, const std::string* name) {
    connect(control, &PictureControl::entered, this, [control, name] { showPictureIfExists(control, "on_" + *name); });
    connect(control, &PictureControl::left, this, [control, name] { showPictureIfExists(control, *name); });
}

void MainWindow::create() {
    try {
        // 1. The skin's cursor.
        const fs::path cursorFile = platform::imageFolder() / "normal_select.ani";
        if (platform::fileExists(cursorFile)) m_cursor->load(cursorFile.string(), this);
        // 2. The language table.
        m_language = store::languageTableFor(store::readLanguageSetting());
        // 3. The tray icon exists from the start (see buildControls): a window hidden to the tray
        // must always find its way back, even after an earlier step failed.
        // 4. The command channel; the connection is made on a worker.
        const std::string port = config("SOCKET_PORT");
        if (!port.empty() && port != "0") {
            channel::CommandChannel::parsePort(port);
            QPointer<MainWindow> self(this);
            auto sink = std::make_shared<WindowNotificationSink>([self] {
                return self ? self->m_notificationSink : std::shared_ptr<channel::NotificationSink>();
            });
            m_channel = std::make_shared<channel::CommandChannel>(sink);
            const std::string url = config("URL_BASE");
            startOnWorker([channel = m_channel, url, port] {
                try {
                    channel->connect(url, port);
                } catch (const std::exception&) {
                    // An unreachable service is no error; the client keeps trying on its own.
                }
            });
        }
        // 6. The server, 7. the version label.
        m_serverUrl = config("URL_BASE");
        m_version = platform::programVersion();
        m_versionLabel->setText(QStringLiteral("v") + QString::fromStdString(m_version));
        // 8. The option file.
        const fs::path optionFile = platform::dataFolder() / "optionEx.json";
        if (!platform::fileExists(optionFile)) store::writeOptionValue(optionFile, 0);
        // 9. The login panel, 10. with the login remembered from the last start.
        m_loginMode = config("LOGIN_GAME");
        if (m_loginMode == "-1") m_loginPanel->show();
        if (platform::fileExists(platform::dataFolder() / "start.json")) {
            m_loginPanel->loginEdit()->setText(
                QString::fromStdString(store::readConfigValue("user", platform::dataFolder(), "start.json")));
            m_loginPanel->passwordEdit()->setText(
                QString::fromStdString(store::readConfigValue("pass", platform::dataFolder(), "start.json")));
        }
        // 11. The skin, whose background the server sends.
        SkinControls controls;
        controls.window = this;
        controls.background = m_background;
        controls.animatedBackground = m_animatedBackground;
        controls.videoArea = m_videoArea;
        controls.settingsHost = m_settingsHost;
        controls.loginPanel = m_loginPanel;
        controls.minimizeButton = m_minimizeButton;
        controls.settingsButton = m_settingsButton;
        controls.toolsButton = m_toolsButton;
        controls.closeButton = m_closeButton;
        controls.playButton = m_playButton;
        controls.refreshButton = m_refreshButton;
        controls.linkButtons = m_linkButtons;
        controls.progressPicture = m_progressPicture;
        controls.newVersionIndicator = m_newVersionIndicator;
        controls.statusLabel = m_statusLabel;
        controls.newsArea = m_newsArea;
        controls.liveArea = m_liveArea;
        controls.settingsLeftPanel = m_settingsLeftPanel;
        controls.settingsRightPanel = m_settingsRightPanel;
        controls.playVideo = [this](const QString& file, double volume) { playVideo(file, volume); };
        SkinLoader(controls, m_skin).loadUpToBackground();
        setSettingsPanelWidth(0);
        const std::string serverUrl = m_serverUrl;
        runInBackground<std::string>(
            this, [serverUrl] { return api::PatchServerApi::downloadBackground(serverUrl); },
            [this, controls](Outcome<std::string>& outcome) {
                try {
                    SkinLoader(controls, m_skin).loadFromBackground(outcome.get());
                } catch (const std::exception& e) {
                    logError(e.what());
                }
                m_creationFinished = true;
                emit creationFinished();
                if (m_showPending) {
                    m_showPending = false;
                    runShowSequence();
                }
            });
        return;
    } catch (const std::exception& e) {
        logError(e.what());
    }
    m_creationFinished = true;
    emit creationFinished();
}

void MainWindow::setStartupContext(const startup::StartupContext& context) {
    m_liveOnline = context.liveOnline;
    m_expectedSecurityHash = context.expectedSecurityHash;
}

void MainWindow::setNoticeWindow(NoticeWindow* notice) {
    m_notice = notice;
    m_settingsPage->setNoticeWindow(notice);
}

std::string MainWindow::text(const std::string& key) const {
    // Before the creation read the language (an error of its first step), the setting decides.
    const std::string table = m_language.empty() ? store::languageTableFor(store::readLanguageSetting()) : m_language;
    return store::languageText(key, table);
}

void MainWindow::logError(const std::string& detail) { store::EventLog::append(text("101"), detail); }

QString MainWindow::statusText() const { return m_statusLabel->text(); }

void MainWindow::setStatus(const QString& value) { m_statusLabel->setText(value); }

void MainWindow::applyProgress(int code) {
    // The picture shows percentages; a download of unknown size (-1) and an error's HTTP status
    // leave it where it is.
    if (code < 0 || code > 100) return;
    setProgressPictureWidth(m_progressPicture, static_cast<float>(code), 100.0f, static_cast<float>(m_skin.progressWidth));
}

void MainWindow::reportStatus(const std::string& message, int code) {
    QMetaObject::invokeMethod(
        this,
        [this, message, code] {
            applyProgress(code);
            setStatus(QString::fromStdString(message));
        },
        Qt::QueuedConnection);
}

void MainWindow::reportError(const std::string& message, int code) {
    QMetaObject::invokeMethod(
        this,
        [this, message, code] {
            applyProgress(code);
            setStatus(QString::fromStdString(message));
            m_playButton->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The checks run each time the window turns from hidden to visible (not when the window
    // system merely restores it).
    if (event->spontaneous() || m_wasVisible) return;
    m_wasVisible = true;
    if (!m_creationFinished) {
        m_showPending = true;
        return;
    }
    runShowSequence();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous()) m_wasVisible = false;
}

void MainWindow::failShow(const std::exception& e) {
    logError(e.what());
    setProgressPictureWidth(m_progressPicture, 0, 100, static_cast<float>(m_skin.progressWidth));
    setStatus(QString::fromStdString(text("101")));
    m_playButton->setEnabled(true);
    emit showChecksFinished();
}

void MainWindow::runShowSequence() {
    try {
        ShowSettings s;
        // 1. A test machine gets the layout guide.
        s.sandbox = store::isSandboxMachine();
        if (s.sandbox) {
            m_layoutGuide->show();
            m_layoutGuide->raise();
            m_layoutGuide->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        // 2. Without a configuration nothing can be checked.
        if (!platform::fileExists(platform::dataFolder() / "config.json")) {
            setStatus(QString::fromStdString(text("102")));
            emit showChecksFinished();
            return;
        }
        // 3. The settings, then the security module's fingerprint.
        s.grfName = config("GRF_NAME");
        s.gameExe = config("GAME_EXE");
        s.newsUrl = styleSetting("URL_NEWS");
        s.token = config("Token");
        s.security = config("SECURITY");
        s.dataUrl = config("URL_DATA");
        s.maxClients = config("MAX_CLIENTS");
        s.advertisement = config("IMAGE_ADS");
        s.music = config("BGM");
        s.channel = styleSetting("CHANNEL_TWITCH");
        m_securityHash = store::fileFingerprint(platform::dataFolder() / "vornsecurity.dll");
        m_channelName = s.channel;
        // 4. Background music (a file of the program folder).
        if (!s.music.empty() && platform::fileExists(platform::programFolder() / platform::fromBackslashName(s.music)) &&
            platform::isContainedRelativePath(platform::fromBackslashName(s.music)))
            playMusic(QString::fromStdString((platform::programFolder() / platform::fromBackslashName(s.music)).string()));
        // 5, 6. The live stream or the news page.
        if ((!s.channel.empty() && m_liveOnline) || (!s.newsUrl.empty() && !m_liveOnline)) {
            if (!m_liveOnline) m_browser->open(QUrl(QString::fromStdString(s.newsUrl)), m_newsArea->geometry());
            else m_browser->open(BrowserPanel::livePlayerAddress(QString::fromStdString(s.channel)), m_liveArea->geometry());
            m_browser->host()->raise();
        }
        // 7 to 10 ask the server and read the main archive: on a worker, in order.
        const std::string serverUrl = m_serverUrl;
        runInBackground<ShowChecks>(
            this,
            [s, serverUrl] {
                ShowChecks c;
                if (!s.sandbox && api::PatchServerApi::fetchServerStatus(serverUrl) == "off") {
                    c.stop = ShowChecks::Stop::ServerOff;
                    return c;
                }
                update::UpdateRun::recoverInterruptedWorkWhenIdle();
                if (!s.sandbox && !store::isMainArchiveAsRecorded(s.grfName)) {
                    c.stop = ShowChecks::Stop::ArchiveChanged;
                    return c;
                }
                c.version = api::PatchServerApi::fetchLastVersion(serverUrl);
                c.runningClients = s.gameExe.empty() ? 0 : game::countProcesses(s.gameExe);
                return c;
            },
            [this, s](Outcome<ShowChecks>& outcome) {
                try {
                    applyShowChecks(s, outcome.get());
                } catch (const std::exception& e) {
                    failShow(e);
                }
            });
    } catch (const std::exception& e) {
        failShow(e);
    }
}

void MainWindow::applyShowChecks(const ShowSettings& s, const ShowChecks& c) {
    // 7. The server is off.
    if (c.stop == ShowChecks::Stop::ServerOff) {
        setStatus(QString::fromStdString(text("103")));
        emit showChecksFinished();
        return;
    }
    // 8. The main archive is not the one the launcher recorded.
    if (c.stop == ShowChecks::Stop::ArchiveChanged) {
        setStatus(QString::fromStdString(text("105") + " (" + s.grfName + ")"));
        emit showChecksFinished();
        return;
    }
    // 9. A newer launcher.
    if (!s.sandbox && c.version.version != m_version) {
        m_refreshButton->setEnabled(false);
        m_newVersionIndicator->show();
        m_newVersionIndicator->raise();
        if (trimControl(c.version.forceUpdate) == "-1") {
            setStatus(QString::fromStdString(text("106")));
            emit showChecksFinished();
            return;
        }
    }
    // 10. Clients running: no update under their feet.
    if (c.runningClients > 0) {
        setStatus(QString::fromStdString(text("108") + " (" + std::to_string(c.runningClients) + ")"));
        emit showChecksFinished();
        return;
    }
    // 11. The update run.
    requestUpdateRun();
    emit showChecksFinished();
}

bool MainWindow::requestUpdateRun(RunKind kind) {
    if (m_runGoing) return false;
    auto slot = update::UpdateRun::tryAcquireRunSlot();
    if (!slot) return false;
    if (m_runThread.joinable()) m_runThread.join();  // the last run's thread, already at its end

    m_runSecurity = config("SECURITY");
    m_runToken = config("Token");
    m_runDataAddress = config("URL_DATA");
    m_runAdvertisement = config("IMAGE_ADS");
    m_run = std::make_shared<update::UpdateRun>(update::UpdateRun::Settings{m_serverUrl, config("GRF_NAME"), m_language});
    m_run->onStatus = [this](const std::string& message, int code) { reportStatus(message, code); };
    m_run->onError = [this](const std::string& message, int code) { reportError(message, code); };
    m_runGoing = true;
    m_runKind = kind;

    std::shared_ptr<update::UpdateRun::RunSlot> held(std::move(slot));
    m_runThread = std::thread([this, run = m_run, held, kind, security = m_runSecurity, token = m_runToken,
                               serverUrl = m_serverUrl]() mutable {
        std::string escaped;
        try {
            // The manual check asks for the archive list first.
            if (kind == RunKind::Manual) api::PatchServerApi::fetchArchives(serverUrl);
            run->start();
        } catch (const std::exception& e) {
            escaped = e.what();
        }
        std::string lastHash;
        std::string hashError;
        if (escaped.empty() && security != "-1") {
            try {
                lastHash = api::PatchServerApi::fetchLastHash(serverUrl, token);
            } catch (const std::exception& e) {
                hashError = e.what();
            }
        }
        // The completion runs on the UI thread; the run counts as going until it has.
        QMetaObject::invokeMethod(
            this,
            [this, held, kind, escaped, lastHash, hashError]() mutable {
                held.reset();
                m_runGoing = false;
                if (!escaped.empty()) {
                    // A run that raised ends like a failed show: logged, reported, Play free.
                    std::runtime_error e(escaped);
                    failShow(e);
                    if (kind == RunKind::Show) m_refreshButton->setEnabled(true);
                    emit updateRunFinished();
                    return;
                }
                if (!hashError.empty()) logError(hashError);
                finishRun(lastHash, kind);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void MainWindow::finishRun(const std::string& lastHash, RunKind kind) {
    try {
        // The manual check's completion only stores the hash.
        if (kind == RunKind::Show) {
            m_refreshButton->setEnabled(true);
            m_playButton->setEnabled(true);
        }
        if (m_runSecurity != "-1") platform::writeFileAtomic(platform::dataFolder() / "vorn.os", lastHash);
        if (kind == RunKind::Show && m_notice) {
            if (!platform::fileExists(platform::programFolder() / "data.grf") && !m_runDataAddress.empty())
                m_notice->openDataPackagePage();
            else if (!m_runAdvertisement.empty())
                m_notice->openAdvertisementPage();
        }
    } catch (const std::exception& e) {
        logError(e.what());
    }
    emit updateRunFinished();
}

void MainWindow::stopRun() {
    if (m_run) m_run->requestStop();
    if (m_runThread.joinable()) m_runThread.join();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    hide();
    // The engine is released only after its run has ended: it is asked to stop and awaited.
    stopRun();
    m_run.reset();
    if (m_channel) {
        startOnWorker([channel = m_channel] { channel->stop(); });
        m_channel.reset();
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    m_background->setGeometry(m_base->rect());
    m_animatedBackground->setGeometry(m_base->rect());
    m_versionLabel->adjustSize();
    m_versionLabel->move(8, height() - m_versionLabel->height() - 4);
    if (m_browser->isOpen()) m_browser->place(browserPlace());
}

QRect MainWindow::browserPlace() const {
    return (!m_channelName.empty() && m_liveOnline) ? m_liveArea->geometry() : m_newsArea->geometry();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // A press on the window's background (not on a control) closes an open settings panel and
    // moves the window.
    if (event->button() == Qt::LeftButton && !isSettingsPanelMoving() && m_skin.settingsWidth > 0 &&
        settingsPanelWidth() == m_skin.settingsWidth)
        slideSettingsPanel(0);
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    QMainWindow::mousePressEvent(event);
}

void MainWindow::playVideo(const QString& file, double volume) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    if (!m_videoPlayer) {
        m_videoSurface = new QVideoWidget(m_videoArea);
        m_videoSurface->setObjectName(QStringLiteral("videoSurface"));
        m_videoSurface->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_videoPlayer = new QMediaPlayer(this);
        m_videoPlayer->setObjectName(QStringLiteral("videoPlayer"));
        m_videoAudio = new QAudioOutput(this);
        m_videoPlayer->setAudioOutput(m_videoAudio);
        m_videoPlayer->setVideoOutput(m_videoSurface);
        m_videoPlayer->setLoops(QMediaPlayer::Infinite);
    }
    m_videoSurface->setGeometry(m_videoArea->rect());
    m_videoSurface->show();
    if (volume >= 0) m_videoAudio->setVolume(static_cast<float>(std::min(volume, 1.0)));
    m_videoPlayer->setSource(QUrl::fromLocalFile(file));
    m_videoPlayer->play();
}

void MainWindow::playMusic(const QString& file) {
    if (!m_musicPlayer) {
        m_musicPlayer = new QMediaPlayer(this);
        m_musicPlayer->setObjectName(QStringLiteral("musicPlayer"));
        m_musicAudio = new QAudioOutput(this);
        m_musicPlayer->setAudioOutput(m_musicAudio);
        m_musicPlayer->setLoops(QMediaPlayer::Infinite);
    }
    // Full volume (the player's scale ends at 1.0); without a sound device it plays silently.
    m_musicAudio->setVolume(1.0f);
    m_musicPlayer->setSource(QUrl::fromLocalFile(file));
    m_musicPlayer->play();
}

}  // namespace vorn::ui
