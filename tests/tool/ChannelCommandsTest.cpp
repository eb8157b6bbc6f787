#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/GenericSocket.h"
#include "store/ConfiFile.h"
#include "store/CryptString4D.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(ToolChannel, ListenServesLaunchersFromCommandLines) {
    const int port = test::ClosedPort();
    test::Interactive service(VORN_TEST_TOOL, {"channel", "listen", std::to_string(port)});
    auto client = TGenericSocket::New()->SocketClient();
    client->RegisterCallback("/open-browser", [](const std::string& line) { return "seen " + line.substr(0, 14); });
    for (int i = 0; i < 200 && !client->Connected(); ++i) {
        client->Connect("127.0.0.1", port, "launcher1");
        if (!client->Connected()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(client->Connected());
    EXPECT_EQ(service.ReadLine(), "client launcher1");
    service.WriteLine(R"(launcher1 /open-browser {"url":"https://example.org"})");
    EXPECT_EQ(service.ReadLine(), "reply seen /open-browser?");
    service.WriteLine(R"(launcher1 /unknown {"a":1})");
    EXPECT_EQ(service.ReadLine(5s), "reply") << "no reply within 3 s";
    client->Disconnet();
    EXPECT_EQ(service.Finish(), 0);
}

TEST(ToolChannel, ConnectAnswersBothRoutesAndPrintsWhatItWouldShow) {
    auto server = TGenericSocket::New()->SocketServer();
    server->Start(0);
    test::Interactive launcher(VORN_TEST_TOOL, {"channel", "connect", "http://127.0.0.1/api", std::to_string(server->ListeningPort()),
                                                "--name", "L1", "--print-only"});
    for (int i = 0; i < 500 && server->Clients().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->Clients(), std::vector<std::string>{"L1"});
    auto enc = [](const std::string& json) { return TCryptString::Crypt("C", json, ConfigKey()); };
    auto reply = server->Send("L1", "/notify?" + enc(R"({"url":"https://x/p.png","link":"https://x/n"})"));
    EXPECT_EQ(reply->JSONValue()["message"], R"({"status":"success"})");
    EXPECT_EQ(launcher.ReadLine(), "notify https://x/p.png https://x/n");
    reply = server->Send("L1", "/open-browser?" + enc(R"({"url":"https://example.org/e"})"));
    EXPECT_EQ(reply->JSONValue()["message"], R"({"status":"success","message":"URL aberta com sucesso"})");
    EXPECT_EQ(launcher.ReadLine(), "open https://example.org/e");
    EXPECT_EQ(launcher.Finish(), 0);
    server->Stop();
}

}  // namespace
}  // namespace vorn
