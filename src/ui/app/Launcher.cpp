/*
 * Creates the windows and passes control from the splash to the main window. start() builds the
 * notice and settings windows, then the splash, whose preparationFinished signal runs
 * openMainWindow(). The splash and main window delete themselves on close, so they are held by
 * QPointer, while the other two stay until the launcher ends.
 */
#include "ui/app/Launcher.h"

#include "startup/StartupContext.h"
#include "ui/main/MainWindow.h"
#include "ui/notice/NoticeWindow.h"
#include "ui/notify/NotificationPopup.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/splash/SplashWindow.h"

namespace vorn::ui {

Launcher::Launcher() = default;

Launcher::~Launcher() {
    // The main window goes first because it holds raw pointers to the notice and settings windows,
    // which the members release after this body. A window already closed is null here, and
    // deleting null does nothing.
    delete m_main.data();
    delete m_splash.data();
}

SplashWindow* Launcher::splash() const { return m_splash; }

MainWindow* Launcher::mainWindow() const { return m_main; }

SplashWindow* Launcher::start() {
    m_notice = std::make_unique<NoticeWindow>();
    m_settings = std::make_unique<SettingsWindow>();
    m_settings->setNoticeWindow(m_notice.get());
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
    main->setNoticeWindow(m_notice.get());
    main->setSettingsWindow(m_settings.get());
    main->setNotificationSink(std::make_shared<CornerNotifications>());
    m_main = main;
    main->show();
}

}  // namespace vorn::ui
