/*
 * Declares a thread-based server behind iSocketServer, with one thread member for accepting and
 * one in each connection record. Connections are held by shared pointer in a map keyed by client
 * name and in a plain list. Callers get the server from New, since its constructor is private.
 */
#pragma once
// The server half of the socket library: the command service's side of the protocol.
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "channel/GenericSocket.h"
#include "channel/LineConnection.h"

namespace vorn {

class TSocketServer : public iSocketServer, public std::enable_shared_from_this<TSocketServer> {
public:
    static std::shared_ptr<TSocketServer> New();
    ~TSocketServer() override;

    std::shared_ptr<iSocketServer> Start() override;
    std::shared_ptr<iSocketServer> Start(int Port) override;
    std::shared_ptr<iSocketServer> Stop() override;
    std::vector<std::string> Clients() const override;
    std::shared_ptr<iSocketMessage> Send(const std::string& SocketName, const Json& JSONMessage) override;
    std::shared_ptr<iSocketMessage> Send(const std::string& SocketName, const std::string& StringMessage) override;
    using iSocketServer::Send;
    // Always null, so callers must take replies from the return value of Send.
    std::shared_ptr<iSocketMessage> Result() override { return nullptr; }
    int ListeningPort() const override { return boundPort_; }
    void OnClientRegistered(std::function<void(const std::string&)> handler) override;

private:
    struct Connection {
        std::shared_ptr<LineConnection> line;
        std::mutex exchange;  // one Send at a time per connection
        // Must be joined or detached before the record is destroyed, or std::thread terminates the
        // process.
        std::thread thread;
    };
    TSocketServer() = default;
    void StopServer();
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> connection);

    bool FRunning = false;
    int FPort = 8080;
    int boundPort_ = 0;
    // Starts at -1 because 0 is a valid descriptor.
    int listenFd_ = -1;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    // Mutable so that const methods such as Clients can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Connection>> FClients;
    std::list<std::shared_ptr<Connection>> all_;
    std::function<void(const std::string&)> onRegistered_;
};

}  // namespace vorn
