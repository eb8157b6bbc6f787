#include "channel/LineChannelClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/Crypto.h"

namespace vorn::channel {

namespace {

// A new GUID in its 38-character braces form with upper-case digits.
std::string newGuid() {
    unsigned char b[16];
    platform::randomBytes(b, sizeof(b));
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[40];
    std::snprintf(out, sizeof(out), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

void joinOrDetach(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

}  // namespace

LineChannelClient::LineChannelClient() : m_name(newGuid()) {
    m_callbacks["SOCKET_NAME"] = [this](const std::string&) {
        m_pauseMillis = kReconnectMillis;  // registered: the next loss starts with a short wait
        Json name = Json::object();
        name["name"] = m_name;
        return jsonCompact(name);
    };
}

std::shared_ptr<LineChannelClient> LineChannelClient::create() {
    return std::shared_ptr<LineChannelClient>(new LineChannelClient());
}

LineChannelClient::~LineChannelClient() {
    m_stopped = true;
    if (m_client) m_client->shutdown();
    joinOrDetach(m_reader);
    joinOrDetach(m_reconnector);
}

std::shared_ptr<LineChannelClient> LineChannelClient::registerRoute(const std::string& route, RouteHandler handler) {
    if (m_callbacks.count(route)) throw Error("Duplicates not allowed");
    m_callbacks[route] = std::move(handler);
    return shared_from_this();
}

std::shared_ptr<LineChannelClient> LineChannelClient::host(const std::string& host) {
    m_host = host;
    return shared_from_this();
}

std::shared_ptr<LineChannelClient> LineChannelClient::port(int port) {
    m_port = port;
    return shared_from_this();
}

std::shared_ptr<LineChannelClient> LineChannelClient::connect(const std::string& host, int port,
                                                              const std::string& name) {
    m_name = name;
    return connect(host, port);
}

std::shared_ptr<LineChannelClient> LineChannelClient::connect(const std::string& host, int port) {
    m_host = host;
    m_port = port;
    return connect();
}

std::shared_ptr<LineChannelClient> LineChannelClient::connect() {
    m_stopped = false;
    tryConnect();
    return shared_from_this();
}

bool LineChannelClient::tryConnect() {
    std::shared_ptr<LineConnection> connection;
    try {
        connection = LineConnection::connect(m_host, m_port);
    } catch (...) {
        return false;  // the client stays disconnected
    }
    // The reader of an earlier connection has stopped reading before this one starts. It is
    // joined without holding the lock, which its own failure path may need.
    std::thread previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) return false;
        if (m_client) m_client->shutdown();
        previous.swap(m_reader);
    }
    joinOrDetach(previous);
    std::lock_guard lock(m_mutex);
    if (m_stopped) return false;
    m_client = connection;
    m_connected = true;
    auto self = shared_from_this();
    m_reader = std::thread([self, connection] { self->readLoop(connection); });
    return true;
}

void LineChannelClient::readLoop(std::shared_ptr<LineConnection> connection) {
    while (m_connected && !m_stopped) {
        try {
            // Blocks until a line arrives; disconnecting shuts the connection down, which ends
            // the wait at once. An idle channel wakes for nothing.
            auto line = connection->readLine();
            if (!line) continue;
            const std::string route = line->substr(0, line->find('?'));
            auto it = m_callbacks.find(route);
            if (it == m_callbacks.end()) continue;  // unknown routes are read and dropped
            const std::string reply = it->second(*line);
            connection->writeLine(replyLine(reply));
        } catch (const std::exception& e) {
            // The service went away (reset, or closed for a restart), or sent a line longer
            // than any command: connect again. A failed callback or our own shutdown does not.
            const auto* channel = dynamic_cast<const ChannelError*>(&e);
            const bool again = channel && (channel->kind() == ChannelError::Kind::Reset ||
                                           channel->kind() == ChannelError::Kind::Closed ||
                                           channel->kind() == ChannelError::Kind::TooLong);
            connection->shutdown();
            m_connected = false;
            if (again && !m_stopped && !m_reconnecting.exchange(true)) {
                std::lock_guard lock(m_mutex);
                joinOrDetach(m_reconnector);
                auto self = shared_from_this();
                m_reconnector = std::thread([self] { self->reconnectLoop(); });
            }
            return;
        }
    }
}

void LineChannelClient::reconnectLoop() {
    while (!m_stopped) {
        if (tryConnect()) break;
        // A service that stays away is asked less and less often.
        const int pause = m_pauseMillis;
        m_pauseMillis = std::min(pause * 2, kMaxReconnectMillis);
        std::unique_lock lock(m_stopMutex);
        m_stopWake.wait_for(lock, std::chrono::milliseconds(pause), [this] { return m_stopped.load(); });
    }
    m_reconnecting = false;
}

void LineChannelClient::dropConnection() {
    std::lock_guard lock(m_mutex);
    if (m_client) m_client->shutdown();
    m_connected = false;
}

void LineChannelClient::joinThreads() {
    std::thread reader, reconnector;
    {
        std::lock_guard lock(m_mutex);
        reader.swap(m_reader);
        reconnector.swap(m_reconnector);
    }
    joinOrDetach(reconnector);
    joinOrDetach(reader);
    // A reconnection that was under way may have started a reader meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_client) m_client->shutdown();
    joinOrDetach(m_reader);
}

std::shared_ptr<LineChannelClient> LineChannelClient::disconnect() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopWake.notify_all();
    dropConnection();
    joinThreads();
    return shared_from_this();
}

}  // namespace vorn::channel
