#include "channel/GenericSocket.Client.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>

#include "common/Error.h"

namespace vorn {

namespace {

// A new GUID in its 38-character braces form with upper-case digits.
std::string NewGuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof(b)) != 1) throw Error("No random source");
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char out[40];
    std::snprintf(out, sizeof(out), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

void JoinOrDetach(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
}

}  // namespace

TSocketClient::TSocketClient() : FName(NewGuid()) {
    FCallbacks["SOCKET_NAME"] = [this](const std::string&) {
        Json name = Json::object();
        name["name"] = FName;
        return JsonCompact(name);
    };
}

std::shared_ptr<TSocketClient> TSocketClient::New() { return std::shared_ptr<TSocketClient>(new TSocketClient()); }

TSocketClient::~TSocketClient() {
    stopped_ = true;
    if (FClient) FClient->Shutdown();
    JoinOrDetach(reader_);
    JoinOrDetach(reconnector_);
}

std::shared_ptr<iSocketClient> TSocketClient::RegisterCallback(const std::string& Param, TSocketResponse CallbackProcedure) {
    if (FCallbacks.count(Param)) throw Error("Duplicates not allowed");
    FCallbacks[Param] = std::move(CallbackProcedure);
    return shared_from_this();
}

std::shared_ptr<iSocketClient> TSocketClient::Host(const std::string& vHost) {
    FHost = vHost;
    return shared_from_this();
}

std::shared_ptr<iSocketClient> TSocketClient::Port(int vPort) {
    FPort = vPort;
    return shared_from_this();
}

std::shared_ptr<iSocketClient> TSocketClient::Connect(const std::string& vHost, int vPort, const std::string& Name) {
    FName = Name;
    return Connect(vHost, vPort);
}

std::shared_ptr<iSocketClient> TSocketClient::Connect(const std::string& vHost, int vPort) {
    FHost = vHost;
    FPort = vPort;
    return Connect();
}

std::shared_ptr<iSocketClient> TSocketClient::Connect() {
    stopped_ = false;
    TryConnect();
    return shared_from_this();
}

bool TSocketClient::TryConnect() {
    std::shared_ptr<LineConnection> connection;
    try {
        connection = LineConnection::Connect(FHost, FPort);
    } catch (...) {
        return false;  // the client stays disconnected
    }
    // The reader of an earlier connection has stopped reading before this one starts. It is
    // joined without holding the lock, which its own failure path may need.
    std::thread previous;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        if (FClient) FClient->Shutdown();
        previous.swap(reader_);
    }
    JoinOrDetach(previous);
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    FClient = connection;
    FConnected = true;
    auto self = shared_from_this();
    reader_ = std::thread([self, connection] { self->ReadLoop(connection); });
    return true;
}

void TSocketClient::ReadLoop(std::shared_ptr<LineConnection> connection) {
    while (FConnected && !stopped_) {
        try {
            if (!connection->HasBuffered() && !connection->WaitForData(std::chrono::milliseconds(kReadWaitMillis))) continue;
            auto line = connection->ReadLine();
            if (!line) continue;
            const std::string route = line->substr(0, line->find('?'));
            auto it = FCallbacks.find(route);
            if (it == FCallbacks.end()) continue;  // unknown routes are read and dropped
            const std::string reply = it->second(*line);
            connection->WriteLine(ReplyLine(reply));
        } catch (const std::exception& e) {
            const auto* channel = dynamic_cast<const ChannelError*>(&e);
            const bool reset = channel && channel->Reset();
            connection->Shutdown();
            FConnected = false;
            if (reset && !stopped_ && !reconnecting_.exchange(true)) {
                std::lock_guard lock(mutex_);
                JoinOrDetach(reconnector_);
                auto self = shared_from_this();
                reconnector_ = std::thread([self] { self->ReconnectLoop(); });
            }
            return;
        }
    }
}

void TSocketClient::ReconnectLoop() {
    do {
        if (!stopped_) TryConnect();
        // The wait comes before the test, so the loop waits once more after a successful attempt.
        for (int waited = 0; waited < kReconnectMillis && !stopped_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!FConnected && !stopped_);
    reconnecting_ = false;
}

void TSocketClient::DropConnection() {
    std::lock_guard lock(mutex_);
    if (FClient) FClient->Shutdown();
    FConnected = false;
}

void TSocketClient::JoinThreads() {
    std::thread reader, reconnector;
    {
        std::lock_guard lock(mutex_);
        reader.swap(reader_);
        reconnector.swap(reconnector_);
    }
    JoinOrDetach(reconnector);
    JoinOrDetach(reader);
    // A reconnection that was under way may have started a reader meanwhile.
    std::lock_guard lock(mutex_);
    if (FClient) FClient->Shutdown();
    JoinOrDetach(reader_);
}

std::shared_ptr<iSocketClient> TSocketClient::Disconnet() {
    stopped_ = true;
    DropConnection();
    JoinThreads();
    return shared_from_this();
}

}  // namespace vorn
