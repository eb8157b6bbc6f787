#pragma once
// Owns the launcher's windows for the whole run: the splash first, the notice and settings
// windows (created hidden), and the main window once the splash has prepared the installation.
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
    NoticeWindow* noticeWindow() const { return m_notice.get(); }
    SettingsWindow* settingsWindow() const { return m_settings.get(); }

private:
    void openMainWindow(const startup::StartupContext& context);

    QPointer<SplashWindow> m_splash;
    QPointer<MainWindow> m_main;
    std::unique_ptr<NoticeWindow> m_notice;
    std::unique_ptr<SettingsWindow> m_settings;
};

}  // namespace vorn::ui
