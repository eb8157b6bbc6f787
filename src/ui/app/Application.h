#pragma once
// The application object with its one guard for handlers that fail.
#include <QApplication>

namespace vorn::ui {

// A handler that raises never takes the program down: the error is shown in a message box.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vorn::ui
