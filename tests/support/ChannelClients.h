#pragma once
// Launchers' side of the command service for tests: registering a connection by name and
// asking the service whether a name is registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "channel/LineChannelServer.h"
#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Json.h"

namespace vorn::test {

// Connects and registers under `name`; returns the connection.
inline std::unique_ptr<channel::LineConnection> registerAs(int port, const std::string& name) {
    auto c = channel::LineConnection::connect("127.0.0.1", port);
    EXPECT_EQ(c->readLine(std::chrono::seconds(5)), "SOCKET_NAME");
    c->writeLine(channel::replyLine(jsonCompact(Json{{"name", name}})));
    return c;
}

inline bool registered(const std::shared_ptr<channel::LineChannelServer>& server, const std::string& name) {
    const auto names = server->clients();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace vorn::test
