// The command service when the system runs out of descriptors (a POSIX process limit lets a test
// fill the table).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// With every descriptor in use, accepting fails; the service waits between attempts instead of
// retrying at once (which spun a core), and serves again once descriptors are free.
TEST(CommandService, AcceptFailuresBackOff) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the sanitizers need free descriptors for their own checks";
#endif
    auto server = channel::LineChannelServer::create();
    server->start(0);
    const int port = server->listeningPort();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Fill the descriptor table, then free one for a client: the connection waits in the
    // listening queue while every accept fails for want of a descriptor.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    ASSERT_FALSE(fillers.empty());
    ::close(fillers.back());
    fillers.pop_back();
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    std::this_thread::sleep_for(1s);
    const size_t failures = server->acceptFailures();
    for (int fd : fillers) ::close(fd);
    if (client >= 0) ::close(client);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);
    EXPECT_GT(failures, 0u) << "the descriptor table did fill up";
    EXPECT_LT(failures, 100u) << "a second of failures, with pauses between attempts";
    auto after = registerAs(port, "after");
    EXPECT_TRUE(eventually([&] { return registered(server, "after"); }, 5s)) << "served again";
    server->stop();
}

}  // namespace
}  // namespace vorn
