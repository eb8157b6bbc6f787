#include "ui/app/Application.h"

#include "ui/widgets/MessageBoxes.h"

namespace vorn::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showApplicationError(QString::fromStdString(e.what()));
    } catch (...) {
        showApplicationError(QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace vorn::ui
