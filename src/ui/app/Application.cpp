/*
 * Delivers each event inside a try block, so an exception from a handler ends in an error box and
 * a false result instead of unwinding through Qt's event loop.
 */
#include "ui/app/Application.h"

#include "store/MessageKeys.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showApplicationError(QString::fromStdString(e.what()));
    } catch (...) {
        showApplicationError(uiText(store::msg::kUnknownError));
    }
    return false;
}

}  // namespace vorn::ui
