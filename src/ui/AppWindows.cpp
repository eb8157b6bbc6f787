/*
 * Holds the shared window pointers and wraps Qt's event delivery, so an exception leaving a
 * handler becomes a message box and the event loop goes on.
 */
#include "ui/AppWindows.h"

#include <QMessageBox>

#include "startup/SplashScreen.h"
#include "ui/main/FormPadrao.h"
#include "ui/settings/FormAviso.h"
#include "ui/settings/FormConfig.h"

namespace vorn::ui {

// A QPointer does not own its window and turns null when the window is destroyed, so test it
// before use.
QPointer<TForm_Splash> Form_Splash;
QPointer<TFrm_Aviso> Frm_Aviso;
QPointer<TFrmConfig> FrmConfig;
QPointer<TFrmPadrao> FrmPadrao;
QPointer<QWidget> MainForm;

VornApplication::VornApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ShowApplicationError(const QString& message) {
    // Once the application object is being destroyed no box can be shown, so the error is dropped.
    if (QCoreApplication::closingDown()) return;
    QMessageBox::critical(MainForm ? MainForm.data() : nullptr, QStringLiteral("Vorn Patcher"), message);
}

bool VornApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromStdString(e.what()));
    } catch (...) {
        ShowApplicationError(QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace vorn::ui
