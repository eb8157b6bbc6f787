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

}  // namespace

std::chrono::milliseconds ReconnectPauses::next() {
    const auto pause = m_pause;
    m_pause = std::min(m_pause * 2, kMost);
    return pause;
}

void ReconnectPauses::connectionEnded(std::optional<std::chrono::milliseconds> held) {
    if (held && *held >= kRegistrationHolds) m_pause = kFirst;
}

LineChannelClient::LineChannelClient() : m_name(newGuid()) {
    m_callbacks["SOCKET_NAME"] = [this](const std::string&) {
        m_registeredAt = std::chrono::steady_clock::now().time_since_epoch().count();
        Json name = Json::object();
        name["name"] = m_name;
        return jsonCompact(name);
    };
}

std::shared_ptr<LineChannelClient> LineChannelClient::create() {
    return std::shared_ptr<LineChannelClient>(new LineChannelClient());
}

LineChannelClient::~LineChannelClient() { stop(); }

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
    stop();  // a worker of an earlier connection ends first
    m_stopped = false;
    m_pauses = ReconnectPauses();
    // The first attempt is made here; a failed one is tried again by the worker, like a lost
    // connection: the client never gives up until it is disconnected.
    std::shared_ptr<LineConnection> connection = open();
    std::lock_guard lock(m_mutex);
    // The worker lives no longer than the client: its owner's disconnect (or the client's end)
    // stops and joins it, so it needs no reference of its own.
    m_worker = std::thread([this, connection] { work(connection); });
    return shared_from_this();
}

std::shared_ptr<LineConnection> LineChannelClient::open() {
    std::shared_ptr<LineConnection> connection;
    try {
        connection = LineConnection::connect(m_host, m_port);
    } catch (...) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (m_stopped) return nullptr;
    m_client = connection;
    m_connected = true;
    return connection;
}

void LineChannelClient::work(std::shared_ptr<LineConnection> connection) {
    for (;;) {
        if (connection) {
            m_registeredAt = 0;
            readUntilEnd(*connection);
            if (m_stopped) return;
            // A registration that held starts the pauses over; a connection that ended before
            // or soon after it (a service that closes new connections, a newer launcher of the
            // same name taking it over) keeps them growing.
            const int64_t registered = m_registeredAt;
            std::optional<std::chrono::milliseconds> held;
            if (registered != 0)
                held = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch() -
                    std::chrono::steady_clock::duration(registered));
            m_pauses.connectionEnded(held);
        }
        // Every attempt comes after a pause, so a service that takes connections and drops them
        // at once is asked less and less often instead of being stormed.
        const auto pause = m_pauses.next();
        {
            std::unique_lock lock(m_stopMutex);
            if (m_stopWake.wait_for(lock, pause, [this] { return m_stopped.load(); })) return;
        }
        connection = open();
    }
}

void LineChannelClient::readUntilEnd(LineConnection& connection) {
    while (!m_stopped) {
        try {
            // Blocks until a line arrives; disconnecting shuts the connection down, which ends
            // the wait at once. An idle channel wakes for nothing.
            auto line = connection.readLine();
            if (!line) continue;
            const std::string route = line->substr(0, line->find('?'));
            auto it = m_callbacks.find(route);
            if (it == m_callbacks.end()) continue;  // unknown routes are read and dropped
            const std::string reply = it->second(*line);
            connection.writeLine(replyLine(reply));
        } catch (const std::exception&) {
            // The service went away (reset, or closed for a restart), sent a line longer than
            // any command, or a route failed: this connection ends (and, unless the client is
            // being disconnected, another is made).
            connection.shutdown();
            m_connected = false;
            return;
        }
    }
}

std::shared_ptr<LineChannelClient> LineChannelClient::disconnect() {
    stop();
    return shared_from_this();
}

void LineChannelClient::stop() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopWake.notify_all();
    std::thread worker;
    {
        std::lock_guard lock(m_mutex);
        if (m_client) m_client->shutdown();
        m_connected = false;
        worker.swap(m_worker);
    }
    if (worker.joinable()) worker.join();
}

}  // namespace vorn::channel
