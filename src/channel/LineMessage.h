#pragma once
// One-line JSON messages over TCP: a client half (the launcher's, LineChannelClient), a server
// half (the patch server's command service, LineChannelServer) and the message type below.
// Objects are reference-counted and their setters return the object itself, so calls chain.
//
// Wire format: the server greets each connection with the line "SOCKET_NAME"; the client
// answers with a reply line whose message is {"name": client name}. Then the server pushes
// command lines "ROUTE" or "ROUTE?PAYLOAD"; the client runs the route's callback with the whole
// line and answers {"title":"SOCKET_MESSAGE","body":{"message": reply text}} in pure ASCII.
#include <functional>
#include <memory>
#include <string>

#include "common/Json.h"

namespace vorn::channel {

// A route callback: receives the command line, returns the reply text.
using RouteHandler = std::function<std::string(const std::string& line)>;

class LineMessage : public std::enable_shared_from_this<LineMessage> {
public:
    static std::shared_ptr<LineMessage> create();
    // Parses a received line: a JSON object with "title" and "body"; raises otherwise.
    static std::shared_ptr<LineMessage> create(const std::string& line);

    std::shared_ptr<LineMessage> title(const std::string& title);
    std::shared_ptr<LineMessage> body(const Json& body);
    std::string title() const { return m_title; }
    // The body; for a message without one, {"message": "{\"error\":\"No Content to this route.\"}"}.
    Json jsonValue() const;
    bool hasBody() const { return m_hasBody; }

private:
    std::string m_title;
    Json m_body;
    bool m_hasBody = false;
};

// The reply line a client sends for a reply text.
std::string replyLine(const std::string& replyText);

}  // namespace vorn::channel
