#include <gtest/gtest.h>

#include <asio.hpp>

#include <functional>
#include <future>

#include <chrono>
#include <thread>

#include "channel/LineChannelClient.h"
#include "channel/LineChannelServer.h"
#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Error.h"
#include "common/Json.h"
#include "support/Eventually.h"
#include "support/LoopbackServer.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// A raw peer on 127.0.0.1: the test plays the command service byte for byte.
class RawPeer {
public:
    explicit RawPeer(int port = 0)
        : m_acceptor(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port))) {}
    int port() const { return m_acceptor.local_endpoint().port(); }
    bool accept(std::chrono::milliseconds timeout = 5s) {
        std::error_code ec;
        if (m_conn) m_conn->close(ec);
        m_conn = std::make_unique<asio::ip::tcp::socket>(m_io);
        m_buffer.clear();
        bool done = false;
        m_acceptor.async_accept(*m_conn, [&](std::error_code e) { done = !e; });
        if (!runFor(timeout, [&] { return done; })) return false;
        return done;
    }
    void send(const std::string& raw) {
        std::error_code ec;
        asio::write(*m_conn, asio::buffer(raw), ec);
    }
    std::optional<std::string> line(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto nl = m_buffer.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 2);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            char chunk[4096];
            size_t got = 0;
            bool ended = false, arrived = false;
            m_conn->async_read_some(asio::buffer(chunk), [&](std::error_code e, size_t n) {
                arrived = true;
                ended = static_cast<bool>(e);
                got = n;
            });
            if (!runFor(left, [&] { return arrived; })) return std::nullopt;
            if (ended) return std::nullopt;
            m_buffer.append(chunk, got);
        }
    }
    void closeGracefully() {
        std::error_code ec;
        m_conn->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        m_conn->close(ec);
    }
    void reset() {
        std::error_code ec;
        m_conn->set_option(asio::socket_base::linger(true, 0), ec);
        m_conn->close(ec);
    }

private:
    // Runs the loop until `done` or the time is up; an operation still going is cancelled.
    bool runFor(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
        // A context that has run out of work counts as stopped, and running it again would return
        // at once without this.
        m_io.restart();
        // Returns as soon as no work is left, so a finished operation does not wait for the full
        // timeout.
        m_io.run_for(timeout);
        if (done()) return true;
        std::error_code ec;
        m_acceptor.cancel(ec);
        if (m_conn) m_conn->cancel(ec);
        m_io.restart();
        // Cancelled handlers still have to run. They refer to locals of accept() and line(), which
        // would be gone if the handlers were left for a later call.
        m_io.run();
        // Asked again because the operation may have completed between the timeout and the
        // cancellation.
        return done();
    }
    // Declared first so that it is destroyed last: the acceptor and the socket depend on it.
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    // Null until the first accept(); sending, reading and closing need one to have succeeded.
    std::unique_ptr<asio::ip::tcp::socket> m_conn;
    // Received bytes not yet handed out by line(), possibly with a partial line at the end.
    std::string m_buffer;
};

using test::eventually;

// The handshake tests spell this name out in the expected bytes, so the two have to change
// together.
const std::string kId = "0123456789abcdef0123";

// "/notify" echoes the whole line it is given, route and query included, so a reply shows what the
// handler received. "/text" returns non-ASCII letters, quotes and a line feed to exercise the
// escaping.
std::shared_ptr<channel::LineChannelClient> echoClient() {
    auto client = channel::LineChannelClient::create();
    client->registerRoute("/notify", [](const std::string& line) { return "got " + line; })
        ->registerRoute("/text", [](const std::string&) { return std::string("ação \"q\"\n"); });
    return client;
}

TEST(LineChannelClient, HandshakeRoutesAndRepliesOnTheWire) {
    RawPeer peer;
    auto client = echoClient();
    client->connect("127.0.0.1", peer.port(), kId);
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(client->connected());
    peer.send("SOCKET_NAME\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})");

    peer.send("/notify?PAYLOAD\n");  // LF alone ends a line too
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify?PAYLOAD"}})");
    peer.send("/notify\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify"}})");
    peer.send("/text\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"a\u00e7\u00e3o \"q\"\u000a"}})");
    peer.send("/Notify?x\r\n/unknown\r\n/notify?after\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify?after"}})")
        << "routes differing in case and unknown routes get no reply";
    peer.send("/notify?\xC3\xA9\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"got /notify???"}})")
        << "bytes above 127 read as ?";
    client->disconnect();
    EXPECT_FALSE(client->connected());
}

TEST(LineChannelClient, DuplicateRoutesAreRefused) {
    auto client = channel::LineChannelClient::create();
    client->registerRoute("/a", [](const std::string&) { return std::string(); });
    EXPECT_THROW(client->registerRoute("/a", [](const std::string&) { return std::string(); }), Error);
}

TEST(LineChannelClient, UnreachableServiceLeavesItDisconnected) {
    auto client = echoClient();
    client->connect("127.0.0.1", test::closedPort(), kId);
    EXPECT_FALSE(client->connected());
    client->disconnect();
}

// An over-long line (dropped) and a graceful close (a service restarting) are followed by a new
// connection and handshake, like a reset; only disconnect() ends the client's connection for good.
TEST(LineChannelClient, OverlongLineOrGracefulCloseAreFollowedByReconnection) {
    const std::vector<std::pair<const char*, std::function<void(RawPeer&)>>> endings = {
        {"over-long line", [](RawPeer& peer) { peer.send("/notify?" + std::string(20000, 'x') + "\r\n"); }},
        {"graceful close", [](RawPeer& peer) { peer.closeGracefully(); }},
    };
    for (const auto& [what, end] : endings) {
        RawPeer peer;
        auto client = echoClient();
        client->connect("127.0.0.1", peer.port(), kId);
        ASSERT_TRUE(peer.accept()) << what;
        end(peer);
        ASSERT_TRUE(peer.accept(5s)) << what << ": the client connects again";
        EXPECT_TRUE(eventually([&] { return client->connected(); })) << what;
        peer.send("SOCKET_NAME\r\n");
        EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})")
            << what;
        client->disconnect();
        EXPECT_FALSE(client->connected());
        EXPECT_FALSE(peer.accept(2s)) << what << ": not after disconnect()";
    }
}

TEST(LineChannelClient, ResetIsAnsweredByReconnectionAndANewHandshake) {
    RawPeer peer;
    auto client = echoClient();
    client->connect("127.0.0.1", peer.port(), kId);
    ASSERT_TRUE(peer.accept());
    peer.send("SOCKET_NAME\r\n");
    ASSERT_TRUE(peer.line());
    const auto resetAt = std::chrono::steady_clock::now();
    peer.reset();
    ASSERT_TRUE(peer.accept(5s)) << "the client comes back";
    EXPECT_LT(std::chrono::steady_clock::now() - resetAt, 3s);
    EXPECT_TRUE(eventually([&] { return client->connected(); }));
    peer.send("SOCKET_NAME\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})");
    client->disconnect();
}

// The pauses before attempts: growing while attempts fail or connections end before their
// registration held, up to a minute, and starting over after a registration that held.
TEST(ReconnectPauses, GrowWhileNothingHoldsAndStartOverAfterARegistrationThatHeld) {
    using ms = std::chrono::milliseconds;
    channel::ReconnectPauses pauses;
    EXPECT_EQ(pauses.next(), 1500ms);
    EXPECT_EQ(pauses.next(), 3000ms) << "an attempt that failed";
    pauses.connectionEnded(std::nullopt);  // closed before it registered
    EXPECT_EQ(pauses.next(), 6000ms);
    pauses.connectionEnded(ms(2000));  // taken over soon after registering
    EXPECT_EQ(pauses.next(), 12000ms);
    for (int i = 0; i < 10; ++i) pauses.next();
    EXPECT_EQ(pauses.next(), 60000ms) << "at most a minute";
    pauses.connectionEnded(ms(10000));
    EXPECT_EQ(pauses.next(), 1500ms) << "a registration that held starts them over";
}

// A service that takes every connection and drops it at once is not stormed: the client comes
// back after growing pauses (before, it reconnected hundreds of times a second), and once the
// service keeps a connection, the client registers on it.
TEST(LineChannelClient, AServiceThatDropsEveryConnectionIsAskedLessOftenAndStillReached) {
    RawPeer peer;
    auto client = echoClient();
    client->connect("127.0.0.1", peer.port(), kId);
    std::vector<std::chrono::steady_clock::time_point> accepted;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(peer.accept(15s)) << "attempt " << i;
        accepted.push_back(std::chrono::steady_clock::now());
        if (i < 2) peer.reset();
    }
    // The pauses (1.5 s, then 3 s) come between the attempts, however fast the drops are.
    EXPECT_GE(accepted[1] - accepted[0], 1400ms);
    EXPECT_GE(accepted[2] - accepted[1], 2900ms);
    peer.send("SOCKET_NAME\r\n");
    EXPECT_EQ(peer.line(), R"({"title":"SOCKET_MESSAGE","body":{"message":"{\"name\":\"0123456789abcdef0123\"}"}})");
    client->disconnect();
}

// A service that is away at the first attempt is tried again, without end, until it is there.
TEST(LineChannelClient, AServiceAwayAtTheStartIsTriedAgainUntilItIsThere) {
    const int port = [] {
        asio::io_context io;
        asio::ip::tcp::acceptor probe(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return static_cast<int>(probe.local_endpoint().port());
    }();
    auto client = echoClient();
    client->connect("127.0.0.1", port, kId);
    EXPECT_FALSE(client->connected());
    RawPeer peer(port);
    ASSERT_TRUE(peer.accept(15s)) << "the client came back on its own";
    EXPECT_TRUE(eventually([&] { return client->connected(); }));
    client->disconnect();
}

TEST(LineChannelClient, StoppingEndsTheReconnectLoop) {
    auto client = echoClient();
    {
        RawPeer peer;
        client->connect("127.0.0.1", peer.port(), kId);
        ASSERT_TRUE(peer.accept());
        peer.reset();
    }
    // The peer is gone: the client noticed and is now retrying against a closed port.
    ASSERT_TRUE(eventually([&] { return !client->connected(); }));
    const auto start = std::chrono::steady_clock::now();
    client->disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(client->connected());
    std::weak_ptr<channel::LineChannelClient> weak = client;
    client.reset();
    EXPECT_TRUE(weak.expired()) << "no thread keeps the stopped client";
}

// A reader waiting for a line with nothing coming is woken by a shutdown from another thread
// at once, not when its wait runs out (the launcher's stop and reconnection rely on it).
TEST(LineConnection, AShutdownEndsAReaderWaitingOnAnotherThread) {
    RawPeer peer;
    auto connection = channel::LineConnection::connect("127.0.0.1", peer.port());
    ASSERT_TRUE(peer.accept());
    std::promise<std::string> ended;
    std::promise<void> waiting;
    std::thread reader([&] {
        try {
            connection->readLine(60s);  // the peer's first line
            waiting.set_value();
            connection->readLine(60s);  // nothing more comes
            ended.set_value("the wait ran out");
        } catch (const channel::ChannelError& e) {
            ended.set_value(e.kind() == channel::ChannelError::Kind::ShutDown ? "shut down" : e.what());
        }
    });
    peer.send("hello\r\n");
    waiting.get_future().wait();  // the reader is back in its wait
    connection->shutdown();
    auto outcome = ended.get_future();
    const bool woken = outcome.wait_for(20s) == std::future_status::ready;
    reader.join();
    EXPECT_TRUE(woken) << "the shutdown did not end the wait";
    EXPECT_EQ(outcome.get(), "shut down");
}

TEST(LineChannelServer, RegistersClientsAndExchangesMessages) {
    auto server = channel::LineChannelServer::create();
    std::vector<std::string> registered;
    std::mutex m;
    server->onClientRegistered([&](const std::string& name) {
        std::lock_guard lock(m);
        registered.push_back(name);
    });
    server->start(0);
    auto client = echoClient();
    client->connect("127.0.0.1", server->listeningPort(), kId);
    ASSERT_TRUE(eventually([&] { return server->clients() == std::vector<std::string>{kId}; }));
    auto reply = server->send(kId, "/notify?abc");
    ASSERT_TRUE(reply->hasBody());
    EXPECT_EQ(reply->title(), "SOCKET_MESSAGE");
    EXPECT_EQ(reply->jsonValue()["message"], "got /notify?abc");
    auto json = server->send(kId, Json::parse(R"({"a":1})"));
    EXPECT_FALSE(json->hasBody()) << "a line whose route is not registered gets no reply";
    EXPECT_EQ(json->jsonValue()["message"], R"({"error":"No Content to this route."})");
    EXPECT_THROW(server->send("nobody", "/notify"), Error);

    client->disconnect();
    EXPECT_TRUE(eventually([&] { return server->clients().empty(); }));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(registered, std::vector<std::string>{kId});
    }
    server->stop();
}

TEST(LineMessage, ParsesReplyLines) {
    auto m = channel::LineMessage::create(R"({"title":"T","body":{"message":"x"}})");
    EXPECT_EQ(m->title(), "T");
    EXPECT_EQ(m->jsonValue()["message"], "x");
    for (const char* bad : {"not json", "{}", R"({"title":"T"})", "[1]", R"({"body":{}})"})
        EXPECT_THROW(channel::LineMessage::create(bad), Error) << bad;
    Json body = {{"k", 1}};
    auto built = channel::LineMessage::create()->title("x")->body(body);
    body["k"] = 2;
    EXPECT_EQ(built->jsonValue()["k"], 1) << "the body is a copy";
}

// A launcher's side of the channel in a thread, speaking the wire protocol through our
// transport: it registers under its name and answers each command line, stays silent, or leaves
// when the first command arrives. Like a launcher, it connects again when a connection fails
// before the server greets it (a loaded machine, or Wine, may refuse or drop some of hundreds of
// connections that arrive at once).
class SimulatedLauncher {
public:
    // Silent keeps its connection open, so the server has to wait for the deadline; LeaveOnPush
    // closes it, which the server can notice at once.
    enum class Mode { Answer, Silent, LeaveOnPush };
    SimulatedLauncher(int port, std::string name, Mode mode) : m_name(std::move(name)) {
        // The thread uses `m_name` through `this`, so it starts after the name is set, and the
        // object must stay at one address.
        m_thread = std::thread([this, port, mode] {
            const auto giveUp = std::chrono::steady_clock::now() + 40s;
            std::unique_ptr<channel::LineConnection> c;
            while (!c && std::chrono::steady_clock::now() < giveUp) {
                try {
                    c = channel::LineConnection::connect("127.0.0.1", port);
                    // A timeout gives no line, which also differs from the greeting, so it leads
                    // to another attempt just like a wrong one.
                    if (c->readLine(20s) != "SOCKET_NAME") c.reset();
                } catch (const std::exception&) {
                    c.reset();
                }
                if (!c) std::this_thread::sleep_for(50ms);
            }
            // Giving up is silent here; the test sees it as a launcher missing from the count.
            if (!c) return;
            try {
                c->writeLine(channel::replyLine(jsonCompact(Json{{"name", m_name}})));
                // Waits for commands longer than the test waits for every launcher to register:
                // leaving earlier would take an early launcher off the list while later ones join.
                while (auto line = c->readLine(60s)) {
                    if (mode == Mode::LeaveOnPush) return;  // closes the connection
                    if (mode == Mode::Answer) c->writeLine(channel::replyLine("got " + m_name + " " + *line));
                }
            } catch (const std::exception&) {
            }
        });
    }
    // Blocks until the thread ends, which may take the full 60 s read if the server is still up
    // and quiet.
    ~SimulatedLauncher() { m_thread.join(); }

private:
    std::string m_name;
    std::thread m_thread;
};

// One push to a few hundred launchers: every reply comes back within the one deadline, the
// launcher that never answers gets null, and one that leaves during the push is dropped at once.
TEST(LineChannelServer, FansOutToEveryLauncherWithOneDeadline) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    constexpr int kLaunchers = 300;
    std::vector<std::unique_ptr<SimulatedLauncher>> launchers;
    for (int i = 0; i < kLaunchers; ++i) {
        const auto mode = i == 7   ? SimulatedLauncher::Mode::Silent
                          : i == 8 ? SimulatedLauncher::Mode::LeaveOnPush
                                   : SimulatedLauncher::Mode::Answer;
        launchers.push_back(
            std::make_unique<SimulatedLauncher>(server->listeningPort(), "L" + std::to_string(i), mode));
    }
    ASSERT_TRUE(eventually([&] { return server->clients().size() == static_cast<size_t>(kLaunchers); }, 40s))
        << server->clients().size() << " launchers registered";

    const auto start = std::chrono::steady_clock::now();
    const auto replies = server->broadcast("/notify?x");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(replies.size(), static_cast<size_t>(kLaunchers));
    for (int i = 0; i < kLaunchers; ++i) {
        const std::string name = "L" + std::to_string(i);
        const auto& reply = replies.at(name);
        if (i == 7 || i == 8) {
            EXPECT_EQ(reply, nullptr) << name;
        } else {
            ASSERT_NE(reply, nullptr) << name;
            EXPECT_EQ(reply->jsonValue()["message"], "got " + name + " /notify?x");
        }
    }
    EXPECT_LT(took, 5s) << "one deadline for all, not one per launcher";
    EXPECT_TRUE(eventually([&] {
        const auto names = server->clients();
        return std::find(names.begin(), names.end(), "L8") == names.end() &&
               names.size() == static_cast<size_t>(kLaunchers - 1);
    }));

    // Naming launchers: only those are asked; an unknown name is null.
    const auto some = server->broadcast("/notify?y", {"L1", "L2", "nobody"});
    ASSERT_EQ(some.size(), 3u);
    EXPECT_NE(some.at("L1"), nullptr);
    EXPECT_NE(some.at("L2"), nullptr);
    EXPECT_EQ(some.at("nobody"), nullptr);
    server->stop();
    launchers.clear();
}

}  // namespace
}  // namespace vorn
