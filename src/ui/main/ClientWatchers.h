#pragma once
// The game clients Play started: one watcher job per client, which reports when the client has
// started and ends when it has. The watchers never hold the window: when the window goes they stop
// watching (the clients keep running) and are awaited.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "common/Job.h"

namespace vorn::ui {

class ClientWatchers : public QObject {
    Q_OBJECT
public:
    explicit ClientWatchers(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("clientWatchers")); }
    ~ClientWatchers() override;

    // Starts `program` with `arguments`; with a login, the account is remembered in
    // "vorn/start.json" once the client runs.
    void launch(const std::string& program, const std::string& arguments, bool remembersLogin, const std::string& login,
                const std::string& password);

signals:
    // A client started, or one that started has ended: the clients are worth counting again.
    void clientsChanged();
    // A watcher ended: its client could not start, has ended, or is no longer watched.
    void watchEnded();

private:
    std::vector<std::shared_ptr<Job>> m_watchers;
};

}  // namespace vorn::ui
