#pragma once
// Owns the launcher's windows for the whole run: the splash first, the notice and settings
// windows (created hidden), and the main window once the splash has prepared the installation;
// the notice and settings windows then belong to the main window.
#include <QObject>
#include <QPointer>
#include <memory>

#include "startup/StartupContext.h"

namespace vorn::ui {

class MainWindow;
class NoticeWindow;
class SettingsWindow;
class SplashWindow;

class Launcher : public QObject {
    Q_OBJECT
public:
    Launcher();
    ~Launcher() override;

    // Creates the windows that live for the whole run and shows the splash; returns the splash
    // (it deletes itself when it is done).
    SplashWindow* start();

    // A second start asked for the launcher: its window comes to the front, also from the tray.
    void bringToFront();

    SplashWindow* splash() const;
    MainWindow* mainWindow() const;
    NoticeWindow* noticeWindow() const;
    SettingsWindow* settingsWindow() const;

private:
    void openMainWindow(const startup::StartupContext& context);

    QPointer<SplashWindow> m_splash;
    QPointer<MainWindow> m_main;
    // Owned by the launcher until the main window opens, then by the main window (which keeps
    // them in front of it); deleted with whichever owns them.
    QPointer<NoticeWindow> m_notice;
    QPointer<SettingsWindow> m_settings;
};

}  // namespace vorn::ui
