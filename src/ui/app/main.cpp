// vornpatcher: the player's launcher.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "startup/LauncherInstall.h"
#include "ui/app/Application.h"
#include "ui/app/InstanceActivation.h"
#include "ui/app/Launcher.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/widgets/Theme.h"

namespace {

// How long a start waits for an install of the launcher that is going.
constexpr std::chrono::minutes kInstallWait{10};

int runLauncher(int argc, char** argv) {
    using namespace vorn;
    // The launcher works in its program folder: relative names in the configuration resolve there.
    std::error_code ec;
    std::filesystem::current_path(platform::programFolder(), ec);
    if (ec) return 1;
    // An update of the launcher itself that was cut short is undone (or finished) first, so the
    // files that run are all of one release. One that is going is waited for: this process holds
    // the old program, and the installed launcher starts in its place.
    if (startup::settleLauncherInstall(platform::programFolder(), kInstallWait) ==
        startup::LauncherStart::StartInstalled) {
        platform::StartOptions options;
        options.argv = {platform::pathText(platform::executablePath())};
        options.workingFolder = platform::programFolder();
        options.detached = true;
        options.quiet = true;
        platform::startProcess(options);
        return 0;
    }

    ui::BrowserRuntime::prepareProcess();
    ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornPatcher"));
    ui::BrowserRuntime::configure();
    ui::useLauncherFonts();
    ui::applyLauncherStyle();

    // Another copy runs for this game folder: it is asked to show its window, and this one ends
    // without one. Another folder's launcher (another server's game) runs beside it.
    platform::SingleInstanceLock instance;
    const std::string name = platform::SingleInstanceLock::nameForFolder("VornPatcher", platform::programFolder());
    const QString activation = QString::fromStdString(platform::SingleInstanceLock::activationAddress(name));
    if (!instance.acquire(name)) {
        ui::askRunningCopyToShow(activation);
        return 0;
    }

    int code = 0;
    {
        ui::Launcher launcher;
        ui::ActivationListener listener;
        QObject::connect(&listener, &ui::ActivationListener::showRequested, &launcher, &ui::Launcher::bringToFront);
        listener.listen(activation);
        launcher.start();
        code = app.exec();
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything of the launcher is gone when runLauncher returns (its windows, workers, files and
    // the application object); the process then ends without unloading its DLLs one by one.
    vorn::platform::endProcess(runLauncher(argc, argv));
}
