// vornpatcher: the player's launcher.
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/UiDispatcher.h"
#include "startup/LauncherInstall.h"
#include "ui/app/Application.h"
#include "ui/app/Launcher.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/platform/QtUiDispatcher.h"

int main(int argc, char** argv) {
    using namespace vorn;
    // The launcher works in its program folder: relative names in the configuration resolve there.
    if (::chdir(platform::programFolder().c_str()) != 0) return 1;
    // An update of the launcher itself that was cut short is undone (or finished) first, so the
    // files that run are all of one release.
    startup::recoverLauncherInstall(platform::programFolder());

    ui::BrowserRuntime::prepareProcess();
    ui::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornPatcher"));
    ui::BrowserRuntime::configure();

    platform::SingleInstanceLock instance;
    if (!instance.acquire("VornPatcher")) return 0;  // another copy runs: end without a window

    platform::installUiDispatcher(std::make_shared<ui::QtUiDispatcher>());
    int code = 0;
    {
        ui::Launcher launcher;
        launcher.start();
        code = app.exec();
    }
    platform::installUiDispatcher(nullptr);
    return code;
}
