#include "ui/app/Application.h"

#include <QMessageBox>

namespace vorn::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

void showApplicationError(const QString& message) {
    if (QCoreApplication::closingDown()) return;
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Vorn Patcher"), message);
}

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
