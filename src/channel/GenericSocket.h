#pragma once
// A small library for one-line JSON messages over TCP: a client half (the launcher's), a server
// half (the patch server's command service), a message type and a factory that builds one of
// each half. Objects are reference-counted and handed out through interfaces whose setters
// return the same interface, so calls chain.
//
// Wire format: the server greets each connection with the line "SOCKET_NAME"; the client
// answers with a reply line whose message is {"name": client name}. Then the server pushes
// command lines "ROUTE" or "ROUTE?PAYLOAD"; the client runs the route's callback with the whole
// line and answers {"title":"SOCKET_MESSAGE","body":{"message": reply text}} in pure ASCII.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Json.h"

namespace vorn {

// A route callback: receives the command line, returns the reply text.
using TSocketResponse = std::function<std::string(const std::string& line)>;

class iSocketMessage {
public:
    virtual ~iSocketMessage() = default;
    virtual std::shared_ptr<iSocketMessage> Title(const std::string& vTitle) = 0;
    virtual std::shared_ptr<iSocketMessage> Body(const Json& vBody) = 0;
    virtual std::string GetTitle() const = 0;
    // The body; for a message without one, {"message": "{\"error\":\"No Content to this route.\"}"}.
    virtual Json JSONValue() const = 0;
    virtual bool HasBody() const = 0;
};

class TSocketMessage : public iSocketMessage, public std::enable_shared_from_this<TSocketMessage> {
public:
    static std::shared_ptr<iSocketMessage> New();
    // Parses a received line: a JSON object with "title" and "body"; raises otherwise.
    static std::shared_ptr<iSocketMessage> New(const std::string& vParam);

    std::shared_ptr<iSocketMessage> Title(const std::string& vTitle) override;
    std::shared_ptr<iSocketMessage> Body(const Json& vBody) override;
    std::string GetTitle() const override { return FTitle; }
    Json JSONValue() const override;
    bool HasBody() const override { return FHasBody; }

private:
    std::string FTitle;
    Json FBody;
    bool FHasBody = false;
};

class iSocketClient {
public:
    virtual ~iSocketClient() = default;
    // Adds a route (exact, case-sensitive); the same route twice raises.
    virtual std::shared_ptr<iSocketClient> RegisterCallback(const std::string& Param, TSocketResponse CallbackProcedure) = 0;
    // Connects to the host and port set before; a failure leaves the client disconnected and is
    // not raised. Blocks until the connection is made or has failed.
    virtual std::shared_ptr<iSocketClient> Connect() = 0;
    virtual std::shared_ptr<iSocketClient> Connect(const std::string& vHost, int vPort) = 0;
    virtual std::shared_ptr<iSocketClient> Connect(const std::string& vHost, int vPort, const std::string& Name) = 0;
    // Closes the connection and ends the client's threads (reading and reconnecting).
    virtual std::shared_ptr<iSocketClient> Disconnet() = 0;
    virtual bool Connected() const = 0;
    virtual std::shared_ptr<iSocketClient> Host(const std::string& vHost) = 0;
    virtual std::shared_ptr<iSocketClient> Port(int vPort) = 0;
};

class iSocketServer {
public:
    virtual ~iSocketServer() = default;
    virtual std::shared_ptr<iSocketServer> Start() = 0;
    virtual std::shared_ptr<iSocketServer> Start(int Port) = 0;
    virtual std::shared_ptr<iSocketServer> Stop() = 0;
    virtual std::vector<std::string> Clients() const = 0;
    // Sends a line to the named client, pauses 100 ms and waits at most 3000 ms for its reply;
    // an empty message when none came. An unknown name raises.
    virtual std::shared_ptr<iSocketMessage> Send(const std::string& SocketName, const Json& JSONMessage) = 0;
    virtual std::shared_ptr<iSocketMessage> Send(const std::string& SocketName, const std::string& StringMessage) = 0;
    // A text literal is a text, not a JSON value.
    std::shared_ptr<iSocketMessage> Send(const std::string& SocketName, const char* StringMessage) {
        return Send(SocketName, std::string(StringMessage));
    }
    virtual std::shared_ptr<iSocketMessage> Result() = 0;
    // The port actually listened on (useful with port 0).
    virtual int ListeningPort() const = 0;
    // Called with the name of each client that registers.
    virtual void OnClientRegistered(std::function<void(const std::string&)> handler) = 0;
};

class iGenericSocket {
public:
    virtual ~iGenericSocket() = default;
    virtual std::shared_ptr<iSocketServer> SocketServer() = 0;
    virtual std::shared_ptr<iSocketClient> SocketClient() = 0;
};

class TGenericSocket : public iGenericSocket {
public:
    static std::shared_ptr<iGenericSocket> New();
    std::shared_ptr<iSocketServer> SocketServer() override { return FSocketServer; }
    std::shared_ptr<iSocketClient> SocketClient() override { return FSocketClient; }

private:
    std::shared_ptr<iSocketServer> FSocketServer;
    std::shared_ptr<iSocketClient> FSocketClient;
};

// The reply line a client sends for a reply text.
std::string ReplyLine(const std::string& replyText);

}  // namespace vorn
