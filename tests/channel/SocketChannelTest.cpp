/*
 * Drives the line-based command channel over loopback TCP, mostly with a hand-written raw socket
 * as the service and once with the project's own server. In the raw tests the client connects
 * first, then the test accepts, writes request lines and compares the JSON reply lines character
 * for character. How a connection ends decides whether the client is expected to come back.
 * Connection state can change some time after the event that causes it, so the tests poll for it
 * within a time limit.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "channel/GenericSocket.h"
#include "common/Error.h"
#include "common/Json.h"
#include "support/LoopbackServer.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// A raw peer on 127.0.0.1: the test plays the command service byte for byte.
class RawPeer {
public:
    // The socket listens before any client exists, so the kernel can complete a Connect before
    // Accept is called; one thread can therefore do both in turn.
    RawPeer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // Zeroing leaves sin_port at 0, so bind picks a free port and parallel runs do not
        // collide; getsockname below reads back which one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listen_, 8);
        socklen_t len = sizeof(a);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closing the listening socket makes later connection attempts to this port fail, which
    // StoppingEndsTheReconnectLoop relies on.
    ~RawPeer() {
        if (conn_ >= 0) ::close(conn_);
        ::close(listen_);
    }
    int Port() const { return port_; }
    // False means that no connection arrived in time, and the previous one is then kept. Some
    // tests want exactly that, as evidence that the client did not reconnect.
    bool Accept(std::chrono::milliseconds timeout = 5s) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
        if (conn_ >= 0) ::close(conn_);
        conn_ = ::accept(listen_, nullptr, nullptr);
        // Bytes left from the previous connection must not be read as the start of the new one's
        // first line.
        buffer_.clear();
        return conn_ >= 0;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which would end the test process.
    void Send(const std::string& raw) { ::send(conn_, raw.data(), raw.size(), MSG_NOSIGNAL); }
    // Returns the next line without its CRLF, or nullopt on timeout, end of stream or error.
    // Whatever follows the terminator stays in buffer_, so two replies that arrive together come
    // out one per call.
    std::optional<std::string> Line(std::chrono::milliseconds timeout = 5s) {
        // The deadline is fixed once, so a line that trickles in cannot extend the wait; each poll
        // gets only the time left.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = buffer_.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 2);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{conn_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::recv(conn_, chunk, sizeof(chunk), 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // With no unread input pending, a plain close sends FIN and the client sees an orderly end of
    // stream.
    void CloseGracefully() {
        ::close(conn_);
        conn_ = -1;
    }
    void Reset() {
        // Linger switched on with a zero timeout makes close send RST instead of FIN, so the
        // client sees a connection reset.
        linger l{1, 0};
        ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        ::close(conn_);
        conn_ = -1;
    }

private:
    int listen_ = -1, conn_ = -1, port_ = 0;
    std::string buffer_;
};

template <typename F>
bool Eventually(F&& f, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last try after the limit catches a condition that became true during the final sleep.
    return f();
}

const std::string kId = "0123456789abcdef0123";

// The /notify route echoes its whole argument to show what a callback receives, route included.
// The /text route returns accents, quotes and a newline to exercise the escaping of replies.
std::shared_ptr<iSocketClient> EchoClient() {
    auto client = TGenericSocket::New()->SocketClient();
    client->RegisterCallback("/notify", [](const std::string& line) { return "got " + line; })
        ->RegisterCallback("/text", [](const std::string&) { return std::string("ação \"q\"\n"); });
    return client;
}

TEST(SocketClient, HandshakeRoutesAndRepliesOnTheWire) {
    RawPeer peer;
    auto client = EchoClient();
    client->Connect("127.0.0.1", peer.Port(), kId);
    ASSERT_TRUE(peer.Accept());
    EXPECT_TRUE(client->Connected());
    // No callback is registered for this line; the client answers it itself. The message is JSON
    // text held in a string, hence the escaped quotes.
    peer.Send("SOCKET_NAME\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})");

    peer.Send("/notify?PAYLOAD\n");  // LF alone ends a line too
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify?PAYLOAD"}})");
    peer.Send("/notify\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify"}})");
    // The reply stays pure ASCII and holds no raw newline, which would otherwise end the reply
    // line early.
    peer.Send("/text\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"a\u00e7\u00e3o \"q\"\u000a"}})");
    // Three lines travel in one write and only the last is answered. Reading its reply next shows
    // that the first two gave none, without waiting for a timeout.
    peer.Send("/Notify?x\r\n/unknown\r\n/notify?after\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify?after"}})")
        << "routes differing in case and unknown routes get no reply";
    // The one accented letter is two UTF-8 bytes, each read as a question mark; with the separator
    // that makes three.
    peer.Send("/notify?\xC3\xA9\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify???"}})") << "bytes above 127 read as ?";
    client->Disconnet();
    EXPECT_FALSE(client->Connected());
}

TEST(SocketClient, DuplicateRoutesAreRefused) {
    auto client = TGenericSocket::New()->SocketClient();
    client->RegisterCallback("/a", [](const std::string&) { return std::string(); });
    EXPECT_THROW(client->RegisterCallback("/a", [](const std::string&) { return std::string(); }), Error);
}

TEST(SocketClient, UnreachableServiceLeavesItDisconnected) {
    auto client = EchoClient();
    // A failed connection raises nothing here, so callers have to ask Connected() for the outcome.
    client->Connect("127.0.0.1", test::ClosedPort(), kId);
    EXPECT_FALSE(client->Connected());
    client->Disconnet();
}

TEST(SocketClient, OverlongLineDisconnectsWithoutRetrying) {
    RawPeer peer;
    auto client = EchoClient();
    client->Connect("127.0.0.1", peer.Port(), kId);
    ASSERT_TRUE(peer.Accept());
    // That is 20,008 bytes before the terminator, more than the client accepts in one line.
    peer.Send("/notify?" + std::string(20000, 'x') + "\r\n");
    EXPECT_TRUE(Eventually([&] { return !client->Connected(); }));
    EXPECT_FALSE(peer.Accept(2s)) << "only a reset is followed by reconnection";
    client->Disconnet();
}

TEST(SocketClient, GracefulCloseIsNotFollowedByReconnection) {
    RawPeer peer;
    auto client = EchoClient();
    client->Connect("127.0.0.1", peer.Port(), kId);
    ASSERT_TRUE(peer.Accept());
    peer.CloseGracefully();
    EXPECT_TRUE(Eventually([&] { return !client->Connected(); }));
    EXPECT_FALSE(peer.Accept(2s));
    client->Disconnet();
}

TEST(SocketClient, ResetIsAnsweredByReconnectionAndANewHandshake) {
    RawPeer peer;
    auto client = EchoClient();
    client->Connect("127.0.0.1", peer.Port(), kId);
    ASSERT_TRUE(peer.Accept());
    peer.Send("SOCKET_NAME\r\n");
    // Reading the reply first makes sure the reset hits a connection whose handshake is finished.
    ASSERT_TRUE(peer.Line());
    const auto resetAt = std::chrono::steady_clock::now();
    peer.Reset();
    ASSERT_TRUE(peer.Accept(5s)) << "the client comes back";
    EXPECT_LT(std::chrono::steady_clock::now() - resetAt, 3s);
    EXPECT_TRUE(Eventually([&] { return client->Connected(); }));
    // The new connection starts from nothing: the service asks for the name again and gets the
    // same one.
    peer.Send("SOCKET_NAME\r\n");
    EXPECT_EQ(peer.Line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})");
    client->Disconnet();
}

TEST(SocketClient, StoppingEndsTheReconnectLoop) {
    auto client = EchoClient();
    {
        RawPeer peer;
        client->Connect("127.0.0.1", peer.Port(), kId);
        ASSERT_TRUE(peer.Accept());
        peer.Reset();
        std::this_thread::sleep_for(100ms);  // the client is now retrying against a closed port
    }
    const auto start = std::chrono::steady_clock::now();
    client->Disconnet();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(client->Connected());
    // Once the test drops its own reference, the weak pointer expires only if no thread or
    // callback still owns the client.
    std::weak_ptr<iSocketClient> weak = client;
    client.reset();
    EXPECT_TRUE(weak.expired()) << "no thread keeps the stopped client";
}

TEST(SocketServer, RegistersClientsAndExchangesMessages) {
    auto server = TGenericSocket::New()->SocketServer();
    std::vector<std::string> registered;
    // The registration callback may run on a thread of the server while the test reads the list,
    // so both sides take this lock.
    std::mutex m;
    server->OnClientRegistered([&](const std::string& name) {
        std::lock_guard lock(m);
        registered.push_back(name);
    });
    server->Start(0);
    auto client = EchoClient();
    client->Connect("127.0.0.1", server->ListeningPort(), kId);
    // Connect can return before the server has learned the name, and sending to an unknown name
    // throws, so wait for the registration first.
    ASSERT_TRUE(Eventually([&] { return server->Clients() == std::vector<std::string>{kId}; }));
    auto reply = server->Send(kId, "/notify?abc");
    ASSERT_TRUE(reply->HasBody());
    EXPECT_EQ(reply->GetTitle(), "SOCKET_MESSAGE");
    EXPECT_EQ(reply->JSONValue()["message"], "got /notify?abc");
    // The object's text matches no route. Unlike an unknown client name, this gives a message
    // without a body whose JSON value carries the error.
    auto json = server->Send(kId, Json::parse(R"({"a":1})"));
    EXPECT_FALSE(json->HasBody()) << "a line whose route is not registered gets no reply";
    EXPECT_EQ(json->JSONValue()["message"], R"({"error":"No Content to this route."})");
    EXPECT_THROW(server->Send("nobody", "/notify"), Error);

    client->Disconnet();
    EXPECT_TRUE(Eventually([&] { return server->Clients().empty(); }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(registered, std::vector<std::string>{kId});
    }
    server->Stop();
}

TEST(SocketMessage, ParsesReplyLines) {
    auto m = TSocketMessage::New(R"({"title":"T","body":{"message":"x"}})");
    EXPECT_EQ(m->GetTitle(), "T");
    EXPECT_EQ(m->JSONValue()["message"], "x");
    // In turn: no JSON at all, neither field, no body, an array, and no title.
    for (const char* bad : {"not json", "{}", R"({"title":"T"})", "[1]", R"({"body":{}})"})
        EXPECT_THROW(TSocketMessage::New(bad), Error) << bad;
    Json body = {{"k", 1}};
    auto built = TSocketMessage::New()->Title("x")->Body(body);
    body["k"] = 2;
    EXPECT_EQ(built->JSONValue()["k"], 1) << "the body is a copy";
}

}  // namespace
}  // namespace vorn
