#pragma once
// The windows that live for the whole run, and the application object with its one guard for
// handlers that fail.
#include <QApplication>
#include <QPointer>

namespace vorn::ui {

class TForm_Splash;
class TFrm_Aviso;
class TFrmConfig;
class TFrmPadrao;

// Program-wide references to the windows created at start and to the main window.
extern QPointer<TForm_Splash> Form_Splash;
extern QPointer<TFrm_Aviso> Frm_Aviso;
extern QPointer<TFrmConfig> FrmConfig;
extern QPointer<TFrmPadrao> FrmPadrao;
// The application's main window: the splash until the main window takes over.
extern QPointer<QWidget> MainForm;

// A handler that raises never takes the program down: the error is shown in a message box.
class VornApplication : public QApplication {
public:
    VornApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error the way the application's general error handling does.
void ShowApplicationError(const QString& message);

}  // namespace vorn::ui
