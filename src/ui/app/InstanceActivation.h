#pragma once
// A second start of the launcher hands over to the running one: it asks the running copy to bring
// its window to the front (from the tray too) and ends. The running copy listens on a local
// socket (a named pipe on Windows) of the user's own.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace vorn::ui {

class ActivationListener : public QObject {
    Q_OBJECT
public:
    explicit ActivationListener(QObject* parent = nullptr);
    // Starts listening at `address` (a stale socket of an ended copy is replaced); false when it
    // cannot listen, which only costs the hand-over.
    bool listen(const QString& address);

signals:
    // A second start asked for the window.
    void showRequested();

private:
    QLocalServer m_server;
};

// Asks the copy listening at `address` to show its window; false when none answered.
bool askRunningCopyToShow(const QString& address, int timeoutMs = 2000);

}  // namespace vorn::ui
