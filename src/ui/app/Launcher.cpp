#include "ui/app/Launcher.h"

#include "startup/StartupContext.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/notify/NotificationPopup.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/splash/SplashWindow.h"
#include "ui/widgets/WindowPlacement.h"

namespace vorn::ui {

Launcher::Launcher() = default;

Launcher::~Launcher() {
    delete m_main.data();  // with the windows it owns
    delete m_notice.data();
    delete m_settings.data();
    delete m_splash.data();
}

SplashWindow* Launcher::splash() const { return m_splash; }

MainWindow* Launcher::mainWindow() const { return m_main; }

NoticeWindow* Launcher::noticeWindow() const { return m_notice; }

SettingsWindow* Launcher::settingsWindow() const { return m_settings; }

SplashWindow* Launcher::start() {
    m_notice = new NoticeWindow();
    m_settings = new SettingsWindow();
    m_settings->setNoticeWindow(m_notice);
    m_splash = new SplashWindow();
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_splash, &SplashWindow::preparationFinished, this, &Launcher::openMainWindow);
    m_splash->show();
    return m_splash;
}

void Launcher::bringToFront() {
    // The main window is preferred once it exists; before that the splash is raised.
    QWidget* window = m_main ? static_cast<QWidget*>(m_main.data()) : static_cast<QWidget*>(m_splash.data());
    if (!window) return;
    if (window->isHidden())
        window->show();
    else if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void Launcher::openMainWindow(const startup::StartupContext& context) {
    auto* main = new MainWindow();
    main->setAttribute(Qt::WA_DeleteOnClose);
    main->setStartupContext(context);
    main->setNoticeWindow(m_notice);
    main->setSettingsWindow(m_settings);
    // From now on the main window owns them: they stay in front of it.
    makeOwned(m_notice, main);
    makeOwned(m_settings, main);
    main->setNotificationSink(std::make_shared<CornerNotifications>());
    m_main = main;
    main->show();
}

}  // namespace vorn::ui
