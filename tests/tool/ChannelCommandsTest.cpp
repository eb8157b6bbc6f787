#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/LineChannelClient.h"
#include "channel/LineChannelServer.h"
#include "channel/LineMessage.h"
#include "store/Cipher.h"
#include "store/EncipheredFile.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(ToolChannel, ListenServesLaunchersFromCommandLines) {
    const int port = test::closedPort();
    test::Interactive service(VORN_TEST_TOOL, {"channel", "listen", std::to_string(port)});
    auto client = channel::LineChannelClient::create();
    client->registerRoute("/open-browser", [](const std::string& line) { return "seen " + line.substr(0, 14); });
    for (int i = 0; i < 200 && !client->connected(); ++i) {
        client->connect("127.0.0.1", port, "launcher1");
        if (!client->connected()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(service.readLine(), "client launcher1");
    service.writeLine(R"(launcher1 /open-browser {"url":"https://example.org"})");
    EXPECT_EQ(service.readLine(), "reply seen /open-browser?");
    service.writeLine(R"(launcher1 /unknown {"a":1})");
    EXPECT_EQ(service.readLine(5s), "reply") << "no reply within 3 s";
    client->disconnect();
    EXPECT_EQ(service.finish(), 0);
}

TEST(ToolChannel, ConnectAnswersBothRoutesAndPrintsWhatItWouldShow) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    test::Interactive launcher(VORN_TEST_TOOL, {"channel", "connect", "http://127.0.0.1/api", std::to_string(server->listeningPort()),
                                                "--name", "L1", "--print-only"});
    for (int i = 0; i < 500 && server->clients().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->clients(), std::vector<std::string>{"L1"});
    auto enc = [](const std::string& json) { return store::encipher(json, store::configKey()); };
    auto reply = server->send("L1", "/notify?" + enc(R"({"url":"https://x/p.png","link":"https://x/n"})"));
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success"})");
    EXPECT_EQ(launcher.readLine(), "notify https://x/p.png https://x/n");
    reply = server->send("L1", "/open-browser?" + enc(R"({"url":"https://example.org/e"})"));
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success","message":"URL aberta com sucesso"})");
    EXPECT_EQ(launcher.readLine(), "open https://example.org/e");
    EXPECT_EQ(launcher.finish(), 0);
    server->stop();
}

}  // namespace
}  // namespace vorn
