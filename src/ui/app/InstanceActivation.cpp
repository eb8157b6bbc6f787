#include "ui/app/InstanceActivation.h"

#include <QLocalSocket>

#include "platform/Desktop.h"

namespace vorn::ui {

namespace {
const QByteArray kShowRequest("show\n");
}  // namespace

ActivationListener::ActivationListener(QObject* parent) : QObject(parent) {
    // Only this user may connect (the pipe or socket is not open to other accounts).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // The request is one short line; anything else is ignored.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                if (socket->readLine() == kShowRequest) emit showRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool ActivationListener::listen(const QString& address) {
    // This copy holds the single-instance lock, so a socket left at the address belongs to a copy
    // that has ended.
    QLocalServer::removeServer(address);
    return m_server.listen(address);
}

bool askRunningCopyToShow(const QString& address, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(address);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The player started this copy, so it may hand the front of the screen to the running one.
    platform::allowOtherProgramsToComeToFront();
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return sent;
}

}  // namespace vorn::ui
