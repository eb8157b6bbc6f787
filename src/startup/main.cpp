// vornpatcher: the player's launcher.
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/UiDispatcher.h"
#include "startup/SplashScreen.h"
#include "ui/AppWindows.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/platform/QtUiDispatcher.h"
#include "ui/settings/FormAviso.h"
#include "ui/settings/FormConfig.h"

int main(int argc, char** argv) {
    using namespace vorn;
    // The launcher works in its program folder (relative names of the Parts resolve there).
    if (::chdir(platform::ProgramFolder().c_str()) != 0) return 1;

    ui::BrowserRuntime::PrepareProcess();
    ui::VornApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VornPatcher"));
    ui::BrowserRuntime::Configure();

    platform::SingleInstanceLock instance;
    if (!instance.Acquire("VornPatcher")) return 0;  // another copy runs: end without a window

    platform::InstallUiDispatcher(std::make_shared<ui::QtUiDispatcher>());
    ui::Form_Splash = new ui::TForm_Splash();
    ui::Form_Splash->setAttribute(Qt::WA_DeleteOnClose);
    ui::MainForm = ui::Form_Splash.data();
    ui::Frm_Aviso = new ui::TFrm_Aviso();
    ui::FrmConfig = new ui::TFrmConfig();
    ui::Form_Splash->show();
    const int code = app.exec();
    platform::InstallUiDispatcher(nullptr);
    delete ui::Frm_Aviso.data();
    delete ui::FrmConfig.data();
    return code;
}
