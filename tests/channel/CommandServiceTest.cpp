// The command service against launchers that misbehave: connections that never register, a name
// registered twice, a launcher that never reads, replies that come late, and a full descriptor
// table. None of them may take the service down for the others.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "channel/LineChannelServer.h"
#include "channel/LineConnection.h"
#include "channel/LineMessage.h"
#include "common/Json.h"
#include "support/ChannelClients.h"
#include "support/Eventually.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using test::eventually;

using test::registerAs;
using test::registered;

TEST(CommandService, AConnectionThatNeverRegistersIsClosed) {
    auto server = channel::LineChannelServer::create();
    server->registrationWait(300ms)->start(0);
    auto silent = channel::LineConnection::connect("127.0.0.1", server->listeningPort());
    EXPECT_EQ(silent->readLine(5s), "SOCKET_NAME");
    EXPECT_THROW(while (silent->readLine(5s)){}, channel::ChannelError) << "the service closes it";
    // One that registers in time stays: a silent connection made after it is closed (its wait,
    // and so the registered one's, has run out), and the registered one is still there.
    auto good = registerAs(server->listeningPort(), "L1");
    ASSERT_TRUE(eventually([&] { return registered(server, "L1"); }));
    auto later = channel::LineConnection::connect("127.0.0.1", server->listeningPort());
    EXPECT_THROW(while (later->readLine(5s)){}, channel::ChannelError);
    EXPECT_TRUE(registered(server, "L1"));
    server->stop();
}

// The newer connection of a name is the live launcher: it takes the name over, the older one is
// closed, and pushes reach the newer.
TEST(CommandService, ANameRegisteredAgainMovesToTheNewerConnection) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    auto older = registerAs(server->listeningPort(), "L1");
    ASSERT_TRUE(eventually([&] { return registered(server, "L1"); }));
    auto newer = registerAs(server->listeningPort(), "L1");
    EXPECT_THROW(while (older->readLine(5s)){}, channel::ChannelError) << "the older connection is closed";
    EXPECT_EQ(server->clients(), std::vector<std::string>{"L1"});
    std::thread answer([&] {
        const auto line = newer->readLine(5s);
        if (line) newer->writeLine(channel::replyLine("newer got " + *line));
    });
    const auto reply = server->send("L1", std::string("/notify?x"));
    answer.join();
    EXPECT_EQ(reply->jsonValue()["message"], "newer got /notify?x");
    newer.reset();
    EXPECT_TRUE(eventually([&] { return server->clients().empty(); }));
    server->stop();
}

// A launcher that reads nothing is dropped once more than the queue's bound waits for it: the
// service's memory stays bounded, and the pushes it missed count as not sent.
TEST(CommandService, ALauncherThatNeverReadsIsDroppedAtTheQueuesBound) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    auto reader = registerAs(server->listeningPort(), "reader");
    auto stuck = registerAs(server->listeningPort(), "stuck");
    ASSERT_TRUE(eventually([&] { return server->clients().size() == 2; }));
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        while (!stop) {
            try {
                reader->readLine(100ms);
            } catch (const std::exception&) {
                return;
            }
        }
    });
    const std::string line = "/notify?" + std::string(16000, 'x');
    size_t lastSent = 2;
    int pushes = 0;
    // Loopback buffers take a few MiB before the bound can bite; 64 MiB of pushes is far beyond.
    for (; pushes < 4000 && registered(server, "stuck"); ++pushes) server->broadcast(line, {}, 0ms, &lastSent);
    stop = true;
    drain.join();
    EXPECT_FALSE(registered(server, "stuck"));
    EXPECT_TRUE(registered(server, "reader"));
    server->broadcast(line, {"stuck", "reader"}, 0ms, &lastSent);
    EXPECT_EQ(lastSent, 1u) << "the dropped launcher is not counted as sent";
    server->stop();
}

// A reply that comes after its request's deadline is dropped with that request, never handed to
// the next one; a request that never gets a reply does not shift later replies either.
TEST(CommandService, LateRepliesBelongToTheirOwnRequest) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    auto launcher = registerAs(server->listeningPort(), "L1");
    ASSERT_TRUE(eventually([&] { return registered(server, "L1"); }));

    // The launcher answers the first request only once the service has stopped waiting for it.
    std::promise<void> gaveUp;
    std::thread slow([&] {
        const auto first = launcher->readLine(5s);
        gaveUp.get_future().wait();
        launcher->writeLine(channel::replyLine("late reply to " + first.value_or("?")));
    });
    const auto late = server->broadcast("/notify?first", {"L1"}, 200ms);
    EXPECT_EQ(late.at("L1"), nullptr) << "no reply within its deadline";
    gaveUp.set_value();
    slow.join();
    ASSERT_TRUE(eventually([&] { return server->lateReplies() == 1; })) << "the late line has arrived";

    std::thread answer([&] {
        const auto second = launcher->readLine(5s);
        launcher->writeLine(channel::replyLine("reply to " + second.value_or("?")));
    });
    const auto next = server->broadcast("/notify?second", {"L1"}, 3s);
    answer.join();
    ASSERT_NE(next.at("L1"), nullptr);
    EXPECT_EQ(next.at("L1")->jsonValue()["message"], "reply to /notify?second");

    // A request the launcher never answers (an unknown route), then one it answers.
    std::thread ignoring([&] {
        launcher->readLine(5s);  // dropped without a reply
        const auto fourth = launcher->readLine(5s);
        launcher->writeLine(channel::replyLine("reply to " + fourth.value_or("?")));
    });
    EXPECT_EQ(server->broadcast("/unknown", {"L1"}, 200ms).at("L1"), nullptr);
    const auto after = server->broadcast("/notify?fourth", {"L1"}, 3s);
    ignoring.join();
    ASSERT_NE(after.at("L1"), nullptr);
    EXPECT_EQ(after.at("L1")->jsonValue()["message"], "reply to /notify?fourth");
    server->stop();
}

}  // namespace
}  // namespace vorn
