#include "ui/main/MainWindow.h"
#include "ui/widgets/MessageBoxes.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "actions/ShowChecks.h"
#include "api/PatchServerApi.h"
#include "channel/CommandChannel.h"
#include "common/Error.h"
#include "common/Text.h"
#include "game/Processes.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "store/EncipheredFile.h"
#include "store/EventLog.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "store/OptionFile.h"
#include "store/SandboxList.h"
#include "store/Style.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/ClientWatchers.h"
#include "ui/main/LayoutGuide.h"
#include "ui/main/LoginPanel.h"
#include "ui/main/MediaPlayers.h"
#include "ui/main/RunController.h"
#include "ui/main/SettingsPanel.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/platform/JobRunner.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/widgets/AnimatedCursor.h"
#include "ui/widgets/AnimatedPicture.h"
#include "ui/widgets/PictureControl.h"
#include "ui/widgets/Pictures.h"
#include "ui/widgets/PlayerTexts.h"
#include "ui/widgets/StatusLabel.h"
#include "update/UpdateRun.h"

namespace vorn::ui {

namespace fs = std::filesystem;

namespace {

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

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Vorn Patcher"));
    setAttribute(Qt::WA_TranslucentBackground);
    buildControls();
    create();
}

MainWindow::~MainWindow() {
    m_runs->stop();
    if (m_channel) m_channel->stop();
}

void MainWindow::buildControls() {
    resize(1200, 720);
    m_base = new QWidget(this);
    m_base->setObjectName(QStringLiteral("base"));
    setCentralWidget(m_base);

    m_controls.background = new PictureControl(PictureControl::Fit::Stretched, m_base);
    m_controls.background->setObjectName(QStringLiteral("background"));
    m_controls.background->setHitTestable(false);
    m_controls.animatedBackground = new AnimatedPicture(m_base);
    m_controls.animatedBackground->setObjectName(QStringLiteral("animatedBackground"));
    m_controls.animatedBackground->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_controls.animatedBackground->hide();
    m_controls.videoArea = new QWidget(m_base);
    m_controls.videoArea->setObjectName(QStringLiteral("videoArea"));
    m_controls.videoArea->setGeometry(0, 0, 0, 0);

    m_controls.newsArea = new QWidget(m_base);
    m_controls.newsArea->setObjectName(QStringLiteral("newsArea"));
    m_controls.newsArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_controls.liveArea = new QWidget(m_base);
    m_controls.liveArea->setObjectName(QStringLiteral("liveArea"));
    m_controls.liveArea->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto picture = [this](const char* name, PictureControl::Fit fit = PictureControl::Fit::Centered) {
        auto* p = new PictureControl(fit, m_base);
        p->setObjectName(QString::fromLatin1(name));
        p->setHitTestable(false);
        return p;
    };
    m_controls.minimizeButton = picture("minimizeButton");
    m_controls.settingsButton = picture("settingsButton");
    m_controls.toolsButton = picture("toolsButton");
    m_controls.closeButton = picture("closeButton");
    m_controls.playButton = picture("playButton");
    m_controls.playButton->setEnabled(false);
    m_controls.refreshButton = picture("refreshButton");
    for (int i = 0; i < kLinkButtonCount; ++i)
        m_controls.linkButtons[static_cast<size_t>(i)] =
            picture(QStringLiteral("linkButton%1").arg(i + 1).toLatin1().constData());
    m_controls.progressPicture = picture("progressPicture", PictureControl::Fit::Stretched);
    m_controls.progressPicture->setGeometry(0, 0, 0, 0);

    m_controls.newVersionIndicator = new AnimatedPicture(m_base);
    m_controls.newVersionIndicator->setObjectName(QStringLiteral("newVersionIndicator"));
    m_controls.newVersionIndicator->useBuiltIn();
    m_controls.newVersionIndicator->hide();

    m_controls.statusLabel = new StatusLabel(m_base);
    m_controls.statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_controls.statusLabel->setGeometry(0, 0, 0, 0);

    m_versionLabel = new QLabel(QStringLiteral("v1.0.0.0"), m_base);
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_versionLabel->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 11pt; }"));
    m_versionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One line saying which of the skin's pictures are missing, when some are.
    m_skinNotice = new QLabel(m_base);
    m_skinNotice->setObjectName(QStringLiteral("skinNotice"));
    m_skinNotice->setWordWrap(true);
    m_skinNotice->setStyleSheet(QStringLiteral(
        "QLabel { color: #F5850D; background: rgba(16, 16, 16, 215); border-radius: 4px; padding: 4px 8px; "
        "font-size: 10pt; }"));
    m_skinNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_skinNotice->hide();

    m_controls.loginPanel = new LoginPanel(m_base);

    m_controls.settingsHost = new QWidget(m_base);
    m_controls.settingsHost->setObjectName(QStringLiteral("settingsHost"));
    m_controls.settingsHost->hide();
    m_settingsPanel = new SettingsPanel(m_controls.settingsHost);
    m_controls.settingsLeftPanel = m_settingsPanel->leftStrip();
    m_controls.settingsRightPanel = m_settingsPanel->rightStrip();
    connect(m_settingsPanel->page(), &SettingsPage::updatesUndone, this, &MainWindow::onUpdatesUndone);
    m_media = new MediaPlayers(this);
    m_runs = new RunController(this);
    connect(m_runs, &RunController::report, this, &MainWindow::showRunReport);
    connect(m_runs, &RunController::finished, this, &MainWindow::onRunFinished);
    m_clients = new ClientWatchers(this);
    connect(m_clients, &ClientWatchers::clientsChanged, this, &MainWindow::updateClientCount);

    m_layoutGuide = new LayoutGuide(m_base);
    m_layoutGuide->hide();
    m_layoutGuide->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_browser = new BrowserPanel(m_base);
    connect(m_settingsPanel, &SettingsPanel::shownChanged, m_browser, &BrowserPanel::setCovered);
    m_cursor = new AnimatedCursor(this);

    // The tray icon, shown when the window hides to the tray; a click shows the window again.
    m_tray = new QSystemTrayIcon(launcherIcon(), this);
    m_tray->setToolTip(QStringLiteral("VORN Patcher"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context) bringBack();
    });
    // Its menu: the window back, or the launcher closed (with the close button's question).
    m_trayMenu = new QMenu(this);
    m_trayShow = m_trayMenu->addAction(QString());
    m_trayQuit = m_trayMenu->addAction(QString());
    connect(m_trayShow, &QAction::triggered, this, &MainWindow::bringBack);
    connect(m_trayQuit, &QAction::triggered, this, [this] {
        bringBack();
        onCloseClicked();
    });
    m_tray->setContextMenu(m_trayMenu);

    connectHover(m_controls.playButton, &m_skin.playName);
    connectHover(m_controls.refreshButton, &m_skin.refreshName);
    connectHover(m_controls.settingsButton, &m_skin.settingsName);
    connectHover(m_controls.minimizeButton, &m_skin.minimizeName);
    connectHover(m_controls.closeButton, &m_skin.closeName);
    connectHover(m_controls.toolsButton, &m_skin.toolsName);
    for (size_t i = 0; i < m_controls.linkButtons.size(); ++i)
        connectHover(m_controls.linkButtons[i], &m_skin.linkNames[i]);

    connect(m_controls.playButton, &PictureControl::clicked, this, &MainWindow::onPlayClicked);
    connect(m_controls.refreshButton, &PictureControl::clicked, this, &MainWindow::onRefreshClicked);
    connect(m_controls.settingsButton, &PictureControl::clicked, this, &MainWindow::onSettingsClicked);
    connect(m_controls.closeButton, &PictureControl::clicked, this, &MainWindow::onCloseClicked);
    connect(m_controls.minimizeButton, &PictureControl::clicked, this, &MainWindow::onMinimizeClicked);
    connect(m_controls.toolsButton, &PictureControl::clicked, this, &MainWindow::onToolsClicked);
    for (size_t i = 0; i < m_controls.linkButtons.size(); ++i)
        connect(m_controls.linkButtons[i], &PictureControl::clicked, this,
                [this, i] { onLinkClicked(static_cast<int>(i) + 1); });
    m_controls.newVersionIndicator->installEventFilter(this);
    m_controls.window = this;
    m_controls.playVideo = [this](const QString& file, double volume) {
        setAttribute(Qt::WA_TranslucentBackground, false);
        m_media->playVideo(m_controls.videoArea, file, volume);
    };
    onEndApplication = [] { QCoreApplication::quit(); };
    followLanguage(this, [this] { retranslate(); });
}

void MainWindow::retranslate() {
    using namespace store::msg;
    m_controls.refreshButton->setToolTip(uiText(kCheckForUpdatesTip));
    m_controls.newVersionIndicator->setToolTip(uiText(kNewVersionTip));
    m_controls.statusLabel->setPrefix(uiText(kStatusPrefix));
    m_trayShow->setText(uiText(kShowLauncher));
    m_trayQuit->setText(uiText(kQuitLauncher));
    if (!m_shownStatus.key.empty()) setStatusKey(m_shownStatus.key, m_shownStatus.suffix);
    // Plain stand-ins of missing pictures carry words of the player's language.
    for (const auto& [control, key] : m_skin.wordedStandIns) control->setPlainText(uiText(key));
    if (!m_skin.missingPictures.empty()) m_skinNotice->setText(missingPicturesLine());
}

std::string MainWindow::missingPictureNames() const {
    std::string names;
    for (const std::string& name : m_skin.missingPictures) names += (names.empty() ? "" : ", ") + name;
    return names;
}

QString MainWindow::missingPicturesLine() const {
    return uiText(store::msg::kSkinPicturesMissing) + QStringLiteral(" (") +
           QString::fromStdString(missingPictureNames()) + QStringLiteral(")");
}

void MainWindow::noteMissingPictures() {
    if (m_skin.missingPictures.empty()) return;
    store::EventLog::note(
        "The skin's pictures are missing, plain buttons stand in for them",
        missingPictureNames() + " (not in vorn/img/: a list fix that did not arrive, or a name no fix carries)");
    m_skinNotice->setText(missingPicturesLine());
    m_skinNotice->show();
    m_skinNotice->raise();
}

void MainWindow::bringBack() {
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_controls.newVersionIndicator && event->type() == QEvent::MouseButtonRelease) {
        onNewVersionClicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setSettingsWindow(SettingsWindow* settings) {
    m_settingsWindow = settings;
    if (settings) connect(settings->page(), &SettingsPage::updatesUndone, this, &MainWindow::onUpdatesUndone);
}

void MainWindow::onUpdatesUndone() {
    // The game's files are no longer what the status said: the updates are applied again at once.
    requestUpdateRun(actions::RunKind::Manual);
}

void MainWindow::connectHover(PictureControl* control, const std::string* name) {
    connect(control, &PictureControl::entered, this, [control, name] { showPictureIfExists(control, "on_" + *name); });
    connect(control, &PictureControl::left, this, [control, name] { showPictureIfExists(control, *name); });
}

template <typename Step>
void MainWindow::creationStep(const char* what, Step&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        logError(std::string(what) + ": " + e.what());
    }
}

void MainWindow::create() {
    // Every step stands on its own: one that fails logs one line and leaves its defaults, and the
    // window still gets its skin, Play and its close button.
    // 1. The configuration first: the server's address serves every later step.
    store::Configuration configuration;
    creationStep("configuration", [&] { configuration = store::Configuration::read(); });
    m_serverUrl = configuration.serverUrl;
    m_version = platform::programVersion();
    m_versionLabel->setText(QStringLiteral("v") + QString::fromStdString(m_version));
    // 2. The skin, from the files the image folder holds, so the window is drawn whole before it
    // is first shown; the style is read once for the skin and the server's background.
    auto style = std::make_shared<store::Style>();
    creationStep("style", [&] { *style = store::Style::read(); });
    SkinLoader(m_controls, *style, m_skin).load();
    noteMissingPictures();
    m_settingsPanel->setFullWidth(m_skin.settingsWidth);
    m_settingsPanel->setWidth(0);
    // 3. The skin's cursor.
    creationStep("cursor", [this] {
        const fs::path cursorFile = platform::imageFolder() / "normal_select.ani";
        if (platform::fileExists(cursorFile)) m_cursor->load(cursorFile, this);
    });
    // The language table is the player's choice (store::playerText), read when it changes; the
    // tray icon exists from the start (see buildControls), so a window hidden to the tray always
    // finds its way back.
    // 4. The command channel; the connection is made on a worker.
    creationStep("command channel", [&] {
        if (!configuration.hasCommandChannel()) return;
        const std::string port = configuration.commandPortText;
        channel::CommandChannel::parsePort(port);
        QPointer<MainWindow> self(this);
        auto sink = std::make_shared<WindowNotificationSink>(
            [self] { return self ? self->m_notificationSink : std::shared_ptr<channel::NotificationSink>(); });
        m_channel = std::make_shared<channel::CommandChannel>(sink);
        const std::string url = configuration.serverUrl;
        startOnWorker([channel = m_channel, url, port] {
            try {
                channel->connect(url, port);
            } catch (const std::exception&) {
                // An unreachable service is no error; the client keeps trying on its own.
            }
        });
    });
    // 5. The option file.
    creationStep("option file", [] {
        const fs::path optionFile = platform::dataFolder() / "optionEx.json";
        if (!platform::fileExists(optionFile)) store::writeOptionValue(optionFile, 0);
    });
    // 6. The login panel, with the login remembered from the last start.
    m_loginMode = configuration.loginMode;
    if (m_loginMode == store::LoginMode::LoginPanel) m_controls.loginPanel->show();
    creationStep("remembered login", [this] {
        if (!platform::fileExists(platform::dataFolder() / "start.json")) return;
        m_controls.loginPanel->loginEdit()->setText(
            QString::fromStdString(store::readConfigValue("user", platform::dataFolder(), "start.json")));
        m_controls.loginPanel->passwordEdit()->setText(
            QString::fromStdString(store::readConfigValue("pass", platform::dataFolder(), "start.json")));
    });
    // 7. The server's background, on a worker; it replaces the one drawn when it arrives. A
    // request that fails keeps the background the folder held.
    const std::string serverUrl = m_serverUrl;
    runInBackground<std::string>(
        this, [serverUrl] { return api::PatchServerApi::downloadBackground(serverUrl); },
        [this, style](Outcome<std::string>& outcome) {
            creationStep("background request", [&] {
                const std::string name = outcome.get();
                if (!name.empty()) SkinLoader(m_controls, *style, m_skin).loadServerBackground(name);
            });
            m_creationFinished = true;
            emit creationFinished();
            if (m_showPending) {
                m_showPending = false;
                runShowSequence();
            }
        });
}

void MainWindow::setStartupContext(const startup::StartupContext& context) { m_liveOnline = context.liveOnline; }

void MainWindow::setNoticeWindow(NoticeWindow* notice) {
    m_notice = notice;
    m_settingsPanel->page()->setNoticeWindow(notice);
}

void MainWindow::logError(const std::string& detail) {
    store::EventLog::note(store::playerText(store::msg::kSomethingWentWrong), detail);
}

QString MainWindow::statusText() const { return m_controls.statusLabel->text(); }

void MainWindow::setStatus(const QString& value) {
    m_shownStatus = {{}, {}, value};
    m_controls.statusLabel->setText(value);
}

void MainWindow::setStatusKey(const std::string& key, const std::string& suffix) {
    const QString shown = QString::fromStdString(store::playerText(key) + suffix);
    m_shownStatus = {key, suffix, shown};
    m_controls.statusLabel->setText(shown);
}

void MainWindow::applyProgress(int code) {
    // The picture shows percentages; a download of unknown size (-1) and an error's HTTP status
    // leave it where it is.
    if (code < 0 || code > 100) return;
    setProgressPictureWidth(m_controls.progressPicture, static_cast<float>(code), 100.0f,
                            static_cast<float>(m_skin.progressWidth));
}

void MainWindow::showRunReport(const JobReport& report) {
    if (report.eventAs<update::RunEntry>()) return;  // which entry the run is at: nothing to show
    // Status and error reports alike move the progress picture by their number.
    applyProgress(update::UpdateRun::reportCode(report));
    setStatus(QString::fromStdString(report.text));
    if (!report.textKey.empty()) m_shownStatus = {report.textKey, report.textSuffix, m_shownStatus.text};
}

void MainWindow::placeOnScreen() {
    // Centred in the part of the screen windows may use, its top-left corner never outside it
    // (the skin was scaled down to fit when it was larger).
    const QScreen* shown = screen();
    if (!shown) return;
    const QRect area = shown->availableGeometry();
    QRect frame = geometry();
    frame.moveCenter(area.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
    move(frame.topLeft());
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!m_placed) {
        m_placed = true;
        placeOnScreen();
    }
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
    setProgressPictureWidth(m_controls.progressPicture, 0, 100, static_cast<float>(m_skin.progressWidth));
    setStatusKey(store::msg::kSomethingWentWrong);
    m_controls.playButton->setEnabled(true);
    emit showChecksFinished();
}

void MainWindow::runShowSequence() {
    try {
        // 1. A test machine gets the layout guide.
        const store::Configuration configuration = store::Configuration::read();
        const bool sandbox = store::isSandboxMachine(configuration);
        if (sandbox) {
            m_layoutGuide->show();
            m_layoutGuide->raise();
            m_layoutGuide->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        }
        // 2. Without a configuration nothing can be checked.
        if (!platform::fileExists(platform::dataFolder() / "config.json")) {
            setStatusKey(store::msg::kConfigurationMissing);
            emit showChecksFinished();
            return;
        }
        // 3. The settings (the news page and the live channel from the style), then the security
        // module's fingerprint.
        const store::Style style = store::Style::read();
        const std::string newsUrl = style.newsUrl();
        m_channelName = style.liveChannel();
        m_securityHash = store::fileFingerprint(platform::dataFolder() / "vornsecurity.dll");
        // 4. Background music (a file of the program folder).
        const fs::path music = platform::fromBackslashName(configuration.music);
        if (!configuration.music.empty() && platform::fileExists(platform::programFolder() / music) &&
            platform::isContainedRelativePath(music))
            m_media->playMusic(QString::fromStdString(platform::pathText(platform::programFolder() / music)));
        // 5, 6. The live stream or the news page.
        if ((!m_channelName.empty() && m_liveOnline) || (!newsUrl.empty() && !m_liveOnline)) {
            if (!m_liveOnline)
                m_browser->open(QUrl(QString::fromStdString(newsUrl)), m_controls.newsArea->geometry());
            else
                m_browser->openLive(QString::fromStdString(m_channelName), m_controls.liveArea->geometry());
            // A news address the panel refused opens no host: the window goes on without it.
            if (m_browser->host()) {
                m_browser->host()->raise();
                // The settings panel slides over the news, never under it.
                m_controls.settingsHost->raise();
            }
        }
        // 7 to 10 ask the server and read the main archive: on a worker, in order.
        const std::string serverUrl = m_serverUrl;
        runInBackground<actions::ShowFindings>(
            this,
            [configuration, sandbox, serverUrl] {
                actions::LiveEnvironment environment;
                return actions::runShowChecks(serverUrl, configuration, sandbox, environment);
            },
            [this, configuration, sandbox](Outcome<actions::ShowFindings>& outcome) {
                try {
                    applyShowDecision(actions::decideShow(outcome.get(), configuration, sandbox));
                } catch (const std::exception& e) {
                    failShow(e);
                }
            });
    } catch (const std::exception& e) {
        failShow(e);
    }
}

void MainWindow::applyShowDecision(const actions::ShowDecision& decision) {
    if (decision.offerNewVersion) {
        m_offeredVersion = decision.offeredVersion;
        m_controls.refreshButton->setEnabled(false);
        m_controls.newVersionIndicator->show();
        m_controls.newVersionIndicator->raise();
    }
    if (!decision.statusKey.empty()) setStatusKey(decision.statusKey, decision.statusSuffix);
    if (!decision.noticeKey.empty())
        showNotice(this, uiText(decision.noticeKey.c_str()) + QString::fromStdString(decision.noticeSuffix));
    if (decision.offerDataPackage && m_notice) m_notice->openDataPackagePage();
    if (decision.startUpdateRun) requestUpdateRun();
    emit showChecksFinished();
}

bool MainWindow::requestUpdateRun(actions::RunKind kind) {
    if (!m_runs->start(kind, m_serverUrl)) return false;
    // No client starts while a run changes the game's files, and no second run: Play and the
    // refresh button are off until the run's end (its last status stays on the line).
    m_controls.playButton->setEnabled(false);
    m_controls.refreshButton->setEnabled(false);
    return true;
}

bool MainWindow::isRunGoing() const { return m_runs->isRunGoing(); }

void MainWindow::onRunFinished(actions::RunKind kind, std::optional<std::string> lastHash, std::string hashError,
                               std::exception_ptr failure) {
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            // A run that raised ends like a failed show: logged, reported, Play free.
            failShow(e);
            m_controls.refreshButton->setEnabled(true);
        }
        emit updateRunFinished();
        return;
    }
    if (!hashError.empty()) logError(hashError);
    // Without an answer the hash recorded by the last run stays.
    finishRun(lastHash, kind);
}

void MainWindow::finishRun(const std::optional<std::string>& lastHash, actions::RunKind kind) {
    // Every run gives Play and the refresh button back, also one that failed.
    m_controls.refreshButton->setEnabled(true);
    m_controls.playButton->setEnabled(true);
    try {
        const actions::RunCompletion done = actions::completeRun(
            kind, m_runs->runConfiguration(), platform::fileExists(platform::programFolder() / "data.grf"));
        if (lastHash) actions::recordLastHash(*lastHash);
        if (m_notice && done.offer == actions::RunCompletion::Offer::DataPackage) m_notice->openDataPackagePage();
        if (m_notice && done.offer == actions::RunCompletion::Offer::Advertisement) m_notice->openAdvertisementPage();
    } catch (const std::exception& e) {
        logError(e.what());
    }
    emit updateRunFinished();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Alt+F4 and the window manager's close button ask the same question as the window's own
    // close button; the window goes only once the player said yes.
    if (event->spontaneous() && !m_closeConfirmed) {
        event->ignore();
        onCloseClicked();
        return;
    }
    hide();
    // The engine is released only after its run has ended: it is asked to stop and awaited.
    m_runs->stop();
    if (m_channel) {
        startOnWorker([channel = m_channel] { channel->stop(); });
        m_channel.reset();
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    m_controls.background->setGeometry(m_base->rect());
    m_controls.animatedBackground->setGeometry(m_base->rect());
    m_versionLabel->adjustSize();
    m_versionLabel->move(8, height() - m_versionLabel->height() - 4);
    m_skinNotice->setGeometry(8, 8, std::max(0, width() - 240), 44);
    if (m_browser->isOpen()) m_browser->place(browserPlace());
}

QRect MainWindow::browserPlace() const {
    return (!m_channelName.empty() && m_liveOnline) ? m_controls.liveArea->geometry() : m_controls.newsArea->geometry();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // A press on the window's background (not on a control) closes an open settings panel and
    // moves the window; one on an empty spot of the open panel does neither.
    const bool onPanel =
        m_settingsPanel->width() > 0 && m_controls.settingsHost->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !onPanel) {
        m_settingsPanel->closeIfOpen();
        if (windowHandle()) windowHandle()->startSystemMove();
    }
    QMainWindow::mousePressEvent(event);
}

}  // namespace vorn::ui
