#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/LineChannelClient.h"
#include "channel/LineChannelServer.h"
#include "channel/LineMessage.h"
#include "common/Error.h"
#include "common/Json.h"
#include "net/HttpClient.h"
#include "platform/TcpStream.h"
#include "store/Cipher.h"
#include "store/EncipheredFile.h"
#include "support/Eventually.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(ToolChannel, ListenServesLaunchersFromCommandLines) {
    test::Interactive service(VORN_TEST_TOOL, {"channel", "listen", "0"});
    const auto listening = service.readLine();
    ASSERT_TRUE(listening.has_value());
    const int port = test::portInLine(*listening);
    auto client = channel::LineChannelClient::create();
    client->registerRoute("/open-browser", [](const std::string& line) { return "seen " + line.substr(0, 14); });
    client->connect("127.0.0.1", port, "launcher1");
    ASSERT_TRUE(client->connected());
    EXPECT_EQ(service.readLine(), "client launcher1");
    service.writeLine(R"(launcher1 /open-browser {"url":"https://example.org"})");
    EXPECT_EQ(service.readLine(), "reply seen /open-browser?");
    service.writeLine(R"(launcher1 /unknown {"a":1})");
    EXPECT_EQ(service.readLine(5s), "reply") << "no reply within 3 s";
    service.writeLine(R"(* /open-browser {"url":"https://example.org"})");
    EXPECT_EQ(service.readLine(), "reply launcher1 seen /open-browser?") << "every launcher at once";
    client->disconnect();
    EXPECT_EQ(service.finish(), 0);
}

TEST(ToolChannel, ConnectAnswersBothRoutesAndPrintsWhatItWouldShow) {
    auto server = channel::LineChannelServer::create();
    server->start(0);
    test::Interactive launcher(VORN_TEST_TOOL,
                               {"channel", "connect", "http://127.0.0.1/api", std::to_string(server->listeningPort()),
                                "--name", "L1", "--print-only"});
    ASSERT_TRUE(test::eventually([&] { return !server->clients().empty(); }));
    ASSERT_EQ(server->clients(), std::vector<std::string>{"L1"});
    auto enc = [](const std::string& json) { return store::encipher(json, store::configKey()); };
    test::LoopbackServer pictures;
    pictures.http().Get("/p.png",
                        [](const httplib::Request&, httplib::Response& res) { res.set_content("PNG", "image/png"); });
    pictures.start();
    const std::string picture = pictures.url() + "/p.png";
    auto reply = server->send("L1", "/notify?" + enc(R"({"url":")" + picture + R"(","link":"https://x/n"})"));
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success"})");
    EXPECT_EQ(launcher.readLine(), "notify " + picture + " https://x/n");
    reply = server->send("L1", "/open-browser?" + enc(R"({"url":"https://example.org/e"})"));
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success","message":"URL aberta com sucesso"})");
    EXPECT_EQ(launcher.readLine(), "open https://example.org/e");
    EXPECT_EQ(launcher.finish(), 0);
    server->stop();
}

// vorn-tool serve with the command service and its admin endpoint: the operator lists the
// launchers and pushes to all or some of them; only this machine, only with the endpoint's own
// secret (made at the first serve; never the launchers' token), only JSON bodies.
TEST(ToolChannel, ServeRunsTheCommandServiceAndItsAdminEndpoint) {
    test::TempDir site;
    test::writeBytes(site.path() / "token.txt", "s3cret\n");  // the launchers' token: no admin secret
    test::Interactive server(VORN_TEST_TOOL, {"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0",
                                              "--channel-port", "0", "--admin-port", "0"});
    const auto serving = server.readLine(), commands = server.readLine(), endpoint = server.readLine(),
               made = server.readLine();
    ASSERT_TRUE(serving && commands && endpoint && made);
    const int channelPort = test::portInLine(*commands), adminPort = test::portInLine(*endpoint);
    ASSERT_EQ(made->rfind("new admin secret: ", 0), 0u) << *made;
    const std::string secret = made->substr(made->find(": ") + 2);
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(test::readBytes(site.path() / ".admin-secret"), secret + "\n");
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(site.path() / ".admin-secret").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    // The command service listens on the address serve was given, and only there.
    EXPECT_THROW(platform::TcpStream::connect("127.0.0.2", channelPort), platform::SocketError);

    std::vector<std::shared_ptr<channel::LineChannelClient>> launchers;
    for (const std::string name : {"alpha", "beta"}) {
        auto client = channel::LineChannelClient::create();
        client->registerRoute("/notify", [name](const std::string& line) {
            return name + " shows " + store::decipher(line.substr(line.find('?') + 1), store::configKey());
        });
        client->connect("127.0.0.1", channelPort, name);
        ASSERT_TRUE(client->connected());
        launchers.push_back(client);
    }
    const std::string admin = "http://127.0.0.1:" + std::to_string(adminPort);
    auto call = [&](const std::string& method, const std::string& path, const std::string& body,
                    bool withToken = true) {
        net::Request req;
        req.method = method;
        req.url = admin + path;
        if (withToken) req.headers.emplace_back("Authorization", "Bearer " + secret);
        if (method == "POST") {
            req.body = body;
            req.headers.emplace_back("Content-Type", "application/json");
        }
        std::string answer;
        const long status = net::fetch(req, answer).status;
        return std::make_pair(status, answer);
    };
    EXPECT_EQ(call("GET", "/launchers", "", false).first, 401);
    for (const std::string given : {"Bearer guess", "Bearer s3cret"}) {
        net::Request wrong;
        wrong.url = admin + "/launchers";
        wrong.headers = {{"Authorization", given}};
        std::string ignored;
        EXPECT_EQ(net::fetch(wrong, ignored).status, 401) << given;
    }
    {
        // A plain-text post, as a web page may send without asking: refused.
        net::Request text;
        text.method = "POST";
        text.url = admin + "/push";
        text.headers = {{"Authorization", "Bearer " + secret}, {"Content-Type", "text/plain"}};
        text.body = R"({"route":"/notify","payload":{"url":"https://example.org/p.png"}})";
        std::string answer;
        EXPECT_EQ(net::fetch(text, answer).status, 415) << answer;
    }
    EXPECT_TRUE(test::eventually([&] { return call("GET", "/launchers", "").second == R"(["alpha","beta"])"; }));
    EXPECT_EQ(call("GET", "/launchers", "").second, R"(["alpha","beta"])");

    auto all = call("POST", "/push", R"({"route":"/notify","payload":{"url":"https://example.org/p.png"}})");
    EXPECT_EQ(all.first, 200);
    EXPECT_EQ(parseJson(all.second),
              parseJson(R"({"sent":2,"replies":{"alpha":"alpha shows {\"url\":\"https://example.org/p.png\"}",
                                                                        "beta":"beta shows {\"url\":\"https://example.org/p.png\"}"}})"));
    auto some = call("POST", "/push", R"({"route":"/notify","payload":{},"to":["beta","ghost","beta","beta"]})");
    EXPECT_EQ(parseJson(some.second), parseJson(R"({"sent":1,"replies":{"beta":"beta shows {}","ghost":null}})"))
        << "a name given three times is one launcher, asked once";
    {
        // Many names: each answered once (in time linear in the names).
        std::string to = R"(["beta")";
        for (int i = 0; i < 20000; ++i) to += ",\"ghost" + std::to_string(i) + "\"";
        const auto many = call("POST", "/push", R"({"route":"/notify","payload":{},"to":)" + to + "]}");
        ASSERT_EQ(many.first, 200);
        const auto answer = nlohmann::json::parse(many.second);
        EXPECT_EQ(answer["sent"], 1);
        EXPECT_EQ(answer["replies"].size(), 20001u);
    }
    // A command longer than a launcher accepts would cost every launcher its connection: refused.
    auto huge =
        call("POST", "/push",
             R"({"route":"/notify","payload":{"url":"https://example.org/)" + std::string(9000, 'p') + R"("}})");
    EXPECT_EQ(huge.first, 413);
    EXPECT_NE(huge.second.find("16384"), std::string::npos) << huge.second;
    EXPECT_EQ(call("GET", "/launchers", "").second, R"(["alpha","beta"])") << "and nobody lost the connection";
    for (const std::string bad : {R"({"route":"/other","payload":{}})", R"({"route":"/notify"})",
                                  R"({"route":"/notify","payload":{},"to":"beta"})", "[]"})
        EXPECT_EQ(call("POST", "/push", bad).first, 400) << bad;
    EXPECT_EQ(call("GET", "/nothing", "").first, 404);

    // Bound to 127.0.0.1 alone: another loopback address of this machine is refused.
    net::Request elsewhere;
    elsewhere.url = "http://127.0.0.2:" + std::to_string(adminPort) + "/launchers";
    std::string ignored;
    EXPECT_THROW(net::fetch(elsewhere, ignored), TransportError);
    for (auto& l : launchers) l->disconnect();
}

}  // namespace
}  // namespace vorn
