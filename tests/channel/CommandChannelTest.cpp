#include <gtest/gtest.h>

#include <mutex>

#include <atomic>
#include <chrono>
#include <thread>

#include "channel/CommandChannel.h"
#include "channel/LineChannelServer.h"
#include "channel/LineMessage.h"
#include "channel/NotificationSink.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/CommandRunner.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "store/Cipher.h"
#include "store/EncipheredFile.h"
#include "support/Eventually.h"
#include "support/LoopbackServer.h"
#include "support/SystemCommands.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// The result is put after the '?' of a line or used as a whole line. Enciphering succeeds for text
// that is not JSON as well, which is how the tests get past deciphering and reach the parse
// errors.
std::string enc(const std::string& json) { return store::encipher(json, store::configKey()); }

// Takes every picture whose bytes start with "PIC" (a stand-in for a decodable picture). Shown on
// the channel's picture thread, read on the test's.
class RecordingSink : public channel::NotificationSink {
public:
    bool show(const std::string& position, const std::string& url, const std::string& picture,
              const std::string& link) override {
        if (picture.rfind("PIC", 0) != 0) return false;
        std::lock_guard lock(m_mutex);
        m_shown.push_back(position + " " + url + " " + link + " " + picture);
        return true;
    }
    std::vector<std::string> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_shown;
};

// The log's text (what a refused or failed notification leaves on this machine).
std::string logText() { return test::readBytes(platform::dataFolder() / "vorn.log"); }

// Pictures on loopback: "/p.png" and "/q.png" are pictures, "/missing.png" answers 404,
// "/empty.png" is empty and "/text.png" is not a picture.
class PictureServer {
public:
    PictureServer() {
        m_server.http().Get(
            "/p.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("PIC-P", "image/png"); });
        m_server.http().Get(
            "/q.png", [](const httplib::Request&, httplib::Response& res) { res.set_content("PIC-Q", "image/png"); });
        m_server.http().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("PIC but an error page", "text/html");
        });
        m_server.http().Get("/empty.png",
                            [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/png"); });
        m_server.http().Get("/text.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        // A picture that comes only once released (at most 10 s on).
        m_server.http().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(10ms);
            res.set_content("PIC-SLOW", "image/png");
        });
        m_server.start();
    }
    ~PictureServer() { released = true; }
    std::atomic<bool> released{false};
    std::string url(const std::string& path) const { return m_server.url() + path; }

private:
    test::LoopbackServer m_server;
};

class CommandChannelTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setCommandRunner(opener); }
    void TearDown() override { platform::setCommandRunner(nullptr); }
    std::shared_ptr<platform::RecordingCommandRunner> opener = std::make_shared<platform::RecordingCommandRunner>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// Success as soon as the payload can be used (its picture follows, and its failures go to the
// log); a payload that cannot is refused saying why.
TEST_F(CommandChannelTest, NotifyRoute) {
    test::TempInstall install;
    PictureServer pictures;
    const std::string p = pictures.url("/p.png"), q = pictures.url("/q.png");
    channel::CommandChannel io(sink);
    auto notify = [](const std::string& json) { return "/notify?" + enc(json); };
    auto error = [](const std::string& message) { return R"({"status":"error","message":")" + message + "\"}"; };
    struct Case {
        std::string line;
        std::string reply;
        std::vector<std::string> shown;
    };
    std::vector<Case> cases = {
        {notify(R"({"url":")" + p + R"(","link":"https://x/news"})"),
         R"({"status":"success"})",
         {"bottom-right " + p + " https://x/news PIC-P"}},
        {notify(R"({"url":")" + p + R"("})"), R"({"status":"success"})", {"bottom-right " + p + "  PIC-P"}},
        {enc(R"({"url":")" + q + R"("})"), R"({"status":"success"})", {"bottom-right " + q + "  PIC-Q"}},
        {notify("not json"), error("the payload is not JSON"), {}},
        {notify(R"({"link":"https://x"})"), error(R"(the payload has no picture address (\"url\"))"), {}},
        {notify(R"({"url":""})"), error(R"(the payload has no picture address (\"url\"))"), {}},
        {notify(R"({"url":5})"), error(R"(the payload has no picture address (\"url\"))"), {}},
        {notify(R"([1,2])"), error("the payload is not a JSON object"), {}},
        {notify(R"({"url":")" + p + R"(","link":"file:///etc/passwd"})"),
         error("the link: only http:// and https:// addresses are opened"),
         {}},
        {"/notify?zz", error("'zz' is not a valid hexadecimal value"), {}},
        // A sound payload is answered at once; what becomes of its picture stays on this machine
        // (the log): an error page, an empty answer, a local port that refuses connections and a
        // text that is no picture all give the sender the same reply, and show nothing.
        {notify(R"({"url":")" + pictures.url("/missing.png") + R"("})"), R"({"status":"success"})", {}},
        {notify(R"({"url":")" + pictures.url("/empty.png") + R"("})"), R"({"status":"success"})", {}},
        {notify(R"({"url":"http://127.0.0.1:)" + std::to_string(test::closedPort()) + R"(/p.png"})"),
         R"({"status":"success"})",
         {}},
        {notify(R"({"url":")" + pictures.url("/text.png") + R"("})"), R"({"status":"success"})", {}},
    };
    // The picture is fetched from the network only: any other scheme is refused and shows nothing.
    for (const char* picture :
         {"file:///etc/passwd", "javascript:alert(1)", "data:image/png;base64,AAAA", "smb://host/p.png"})
        cases.push_back({notify(std::string(R"({"url":")") + picture + "\"}"),
                         error("the picture: only http:// and https:// addresses are opened"),
                         {}});
    for (const auto& c : cases) {
        sink->clear();
        EXPECT_EQ(io.handleNotify(c.line), c.reply) << c.line;
        ASSERT_TRUE(test::eventually([&] { return io.picturesSettled(); })) << c.line;
        EXPECT_EQ(sink->shown(), c.shown) << c.line;
    }
    for (const char* failed : {"could not be loaded (", "could not be read ("})
        EXPECT_NE(logText().find(std::string("The notification's picture ") + failed), std::string::npos) << logText();
}

TEST_F(CommandChannelTest, OpenBrowserRoute) {
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {"/open-browser?" + enc(R"({"url":"https://example.org/event"})"),
         R"({"status":"success","message":"URL aberta com sucesso"})"},
        {"/open-browser?" + enc(R"({"url":""})"), R"({"status":"error","message":"A URL esta vazia"})"},
        {"/open-browser?" + enc(R"({"other":"x"})"),
         R"({"status":"error","message":"Chave \"url\" não encontrada no JSON"})"},
        {"/open-browser?" + enc("nope"), R"({"status":"error","message":"JSON invalido"})"},
        {"/open-browser?" + enc(R"({"url":"/usr/bin/xterm"})"),
         R"({"status":"error","message":"Erro: only http:// and https:// addresses are opened"})"},
        {"/open-browser?" + enc(R"({"url":"file:///etc/passwd"})"),
         R"({"status":"error","message":"Erro: only http:// and https:// addresses are opened"})"},
        {"/open-browser?" + enc(R"(["https://x"])"),
         R"({"status":"error","message":"Erro: the payload is not a JSON object"})"},
        // The scheme's letters may be of either case (found by the fuzzer: its check was wrong).
        {"/open-browser?" + enc(R"({"url":"Http://example.org/é"})"),
         R"({"status":"success","message":"URL aberta com sucesso"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(channel::handleOpenBrowser(c.line), c.reply) << c.line;
    EXPECT_EQ(opener->lines(), (std::vector<std::string>{test::kOpenerPrefix + "https://example.org/event",
                                                         test::kOpenerPrefix + "Http://example.org/\xC3\xA9"}));
    for (const auto& c : cases)
        EXPECT_NO_THROW(parseJson(channel::handleOpenBrowser(c.line))) << "every reply is valid JSON";
}

TEST_F(CommandChannelTest, ErrorTextsStayValidJson) {
    channel::CommandChannel io(sink);
    const std::string reply = io.handleNotify("/notify?\"\\");
    const Json parsed = parseJson(reply);
    EXPECT_EQ(parsed["status"], "error");
}

TEST(ExtractHost, Cases) {
    struct Case {
        const char* base;
        const char* host;
    } cases[] = {{"http://game.example.org:8080/api", "game.example.org"},
                 {"https://game.example.org/api", "game.example.org"},
                 {"game.example.org/api/v1", "game.example.org"},
                 {"HTTP://h.org", "HTTP"},
                 {"https://h.org", "h.org"},
                 {"127.0.0.1:9000", "127.0.0.1"}};
    for (const auto& c : cases) EXPECT_EQ(channel::extractHost(c.base), c.host) << c.base;
}

// Two refusals are told apart: text that is not an integer, and an integer outside 1 to 65535.
// 4294967297 is 2^32 + 1, which would wrap to the valid port 1 in 32 bits; it is refused as an
// integer instead.
TEST(ParsePort, TcpPortsOnly) {
    struct Case {
        const char* text;
        int port;  // 0: refused
        const char* error;
    } cases[] = {{"1", 1, ""},
                 {"65535", 65535, ""},
                 {"9000", 9000, ""},
                 {"0", 0, "'0' is not a valid port number (1 to 65535)"},
                 {"65536", 0, "'65536' is not a valid port number (1 to 65535)"},
                 {"-80", 0, "'-80' is not a valid port number (1 to 65535)"},
                 {"4294967297", 0, "'4294967297' is not a valid integer value"},
                 {"80a", 0, "'80a' is not a valid integer value"},
                 {"", 0, "'' is not a valid integer value"}};
    for (const auto& c : cases) {
        if (c.port != 0) {
            EXPECT_EQ(channel::CommandChannel::parsePort(c.text), c.port) << c.text;
            continue;
        }
        try {
            channel::CommandChannel::parsePort(c.text);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST_F(CommandChannelTest, CreateSocketConnectsAsThisMachineAndAnswersTheService) {
    test::TempInstall install;
    auto server = channel::LineChannelServer::create();
    server->start(0);
    store::writeConfigPairs(
        {"URL_BASE", "http://127.0.0.1:1/api", "SOCKET_PORT", std::to_string(server->listeningPort())}, install.data());
    channel::CommandChannel io(sink);
    io.connect();
    EXPECT_TRUE(io.connected());
    const std::string id = platform::machineId();
    ASSERT_TRUE(test::eventually([&] { return !server->clients().empty(); }));
    ASSERT_EQ(server->clients(), std::vector<std::string>{id});
    PictureServer pictures;
    auto reply = server->send(id, "/notify?" + enc(R"({"url":")" + pictures.url("/p.png") + R"("})"));
    EXPECT_EQ(reply->jsonValue()["message"], R"({"status":"success"})");
    ASSERT_TRUE(test::eventually([&] { return io.picturesSettled(); }));
    EXPECT_EQ(sink->shown(), std::vector<std::string>{"bottom-right " + pictures.url("/p.png") + "  PIC-P"});
    // A slow picture keeps no reply waiting: the service has its answer at once, and the picture
    // shows when it comes.
    auto slow = server->send(id, "/notify?" + enc(R"({"url":")" + pictures.url("/slow.png") + R"("})"));
    ASSERT_TRUE(slow && slow->jsonValue().contains("message")) << "a reply within the service's wait";
    EXPECT_EQ(slow->jsonValue()["message"], R"({"status":"success"})");
    pictures.released = true;
    ASSERT_TRUE(test::eventually([&] { return sink->shown().size() == 2; }));
    EXPECT_EQ(sink->shown().back(), "bottom-right " + pictures.url("/slow.png") + "  PIC-SLOW");
    io.stop();
    io.stop();  // twice is harmless
    EXPECT_FALSE(io.connected());
    server->stop();

    store::writeConfigPairs({"URL_BASE", "http://127.0.0.1", "SOCKET_PORT", "12ab"}, install.data());
    try {
        io.connect();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'12ab' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vorn
