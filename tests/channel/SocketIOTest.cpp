/*
 * Checks the layer that turns command lines into visible actions: an encrypted payload is
 * decrypted and parsed, then shown as a notification or passed to the system's URL opener, and a
 * JSON status goes back. The fixture installs a dispatcher pumped by hand, a recording command
 * runner and a recording sink, so no window or browser opens. Tests pump the dispatcher before
 * they read the sink. The last test runs the whole path through a real server, which must start
 * first because its port goes into the configuration.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channel/FormNotify.h"
#include "channel/GenericSocket.h"
#include "channel/Vorn.SocketIO.h"
#include "common/Json.h"
#include "platform/CommandRunner.h"
#include "platform/UiDispatcher.h"
#include "store/ConfiFile.h"
#include "store/CryptString4D.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// Builds a payload as the service would send it, with the same key that the handlers decrypt with.
std::string Enc(const std::string& json) { return TCryptString::Crypt("C", json, ConfigKey()); }

class RecordingSink : public INotificationSink {
public:
    // The three parts are joined with spaces, so a notification without a link ends in a space, as
    // the expected strings below show.
    void ShowFormInCorner(const std::string& position, const std::string& url, const std::string& link) override {
        shown.push_back(position + " " + url + " " + link);
    }
    std::vector<std::string> shown;
};

class SocketIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<platform::LoopDispatcher>();
        platform::InstallUiDispatcher(ui);
        platform::SetCommandRunner(opener);
    }
    // Both replacements are process-wide and would otherwise stay in force for the tests that run
    // next.
    void TearDown() override {
        platform::SetCommandRunner(nullptr);
        platform::InstallUiDispatcher(nullptr);
    }
    std::shared_ptr<platform::LoopDispatcher> ui;
    std::shared_ptr<platform::RecordingCommandRunner> opener = std::make_shared<platform::RecordingCommandRunner>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(SocketIOTest, NotifyRoute) {
    TSocketIO io(sink);
    // A success status does not mean that something was shown: text that is not JSON and an object
    // without a url both answer success and show nothing. A payload with no route in front is
    // accepted too.
    struct Case {
        std::string line;
        std::string reply;
        std::vector<std::string> shown;
    } cases[] = {
        {"/notify?" + Enc(R"({"url":"https://x/p.png","link":"https://x/news"})"), R"({"status":"success"})",
         {"bottom-right https://x/p.png https://x/news"}},
        {"/notify?" + Enc(R"({"url":"https://x/p.png"})"), R"({"status":"success"})", {"bottom-right https://x/p.png "}},
        {Enc(R"({"url":"https://x/q.png"})"), R"({"status":"success"})", {"bottom-right https://x/q.png "}},
        {"/notify?" + Enc("not json"), R"({"status":"success"})", {}},
        {"/notify?" + Enc(R"({"link":"https://x"})"), R"({"status":"success"})", {}},
        {"/notify?" + Enc(R"([1,2])"), R"({"status":"error","message":"the payload is not a JSON object"})", {}},
        {"/notify?" + Enc(R"({"url":"https://x/p.png","link":"file:///etc/passwd"})"),
         R"({"status":"error","message":"the link: only http:// and https:// addresses are opened"})", {}},
        {"/notify?zz", R"({"status":"error","message":"'zz' is not a valid hexadecimal value"})", {}},
    };
    for (const auto& c : cases) {
        // The sink is shared by the whole table, so what the previous case showed has to go first.
        sink->shown.clear();
        EXPECT_EQ(io.ShowNotification(c.line), c.reply) << c.line;
        // Showing is queued for the UI thread; pumping here runs it before the sink is compared.
        ui->ProcessPending();
        EXPECT_EQ(sink->shown, c.shown) << c.line;
    }
}

TEST_F(SocketIOTest, OpenBrowserRoute) {
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {"/open-browser?" + Enc(R"({"url":"https://example.org/event"})"), R"({"status":"success","message":"URL aberta com sucesso"})"},
        {"/open-browser?" + Enc(R"({"url":""})"), R"({"status":"error","message":"A URL esta vazia"})"},
        {"/open-browser?" + Enc(R"({"other":"x"})"), R"({"status":"error","message":"Chave \"url\" não encontrada no JSON"})"},
        {"/open-browser?" + Enc("nope"), R"({"status":"error","message":"JSON invalido"})"},
        {"/open-browser?" + Enc(R"({"url":"/usr/bin/xterm"})"),
         R"({"status":"error","message":"Erro: only http:// and https:// addresses are opened"})"},
        {"/open-browser?" + Enc(R"({"url":"file:///etc/passwd"})"),
         R"({"status":"error","message":"Erro: only http:// and https:// addresses are opened"})"},
        {"/open-browser?" + Enc(R"(["https://x"])"), R"({"status":"error","message":"Erro: the payload is not a JSON object"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(HandleOpenBrowser(c.line), c.reply) << c.line;
    // Of the seven lines only the first reaches the opener. This check has to come before the next
    // loop, which calls the handler again and would record the address twice.
    EXPECT_EQ(opener->Lines(), std::vector<std::string>{"xdg-open https://example.org/event"});
    for (const auto& c : cases) EXPECT_NO_THROW(ParseJson(HandleOpenBrowser(c.line))) << "every reply is valid JSON";
}

TEST_F(SocketIOTest, ErrorTextsStayValidJson) {
    TSocketIO io(sink);
    // The payload is a quote and a backslash. Error texts repeat the bad value, so without
    // escaping these two would break the reply's JSON.
    const std::string reply = io.ShowNotification("/notify?\"\\");
    const Json parsed = ParseJson(reply);
    EXPECT_EQ(parsed["status"], "error");
}

// A lower-case scheme is dropped, then the text is cut at the first colon or slash. An upper-case
// scheme is not recognised, so it is itself cut at its colon and returned as the host.
TEST(ExtractHost, Cases) {
    struct Case {
        const char* base;
        const char* host;
    } cases[] = {{"http://game.example.org:8080/api", "game.example.org"}, {"https://game.example.org/api", "game.example.org"},
                 {"game.example.org/api/v1", "game.example.org"},          {"HTTP://h.org", "HTTP"},
                 {"https://h.org", "h.org"},                                {"127.0.0.1:9000", "127.0.0.1"}};
    for (const auto& c : cases) EXPECT_EQ(ExtractHost(c.base), c.host) << c.base;
}

TEST(CornerPlacement, PositionsAndSlides) {
    // Left is 1920 - 363 - 10 = 1547 and Top is 1080 - 176 - 50 = 854. The slide starts at 1920,
    // just past the right edge.
    auto br = CornerPlacement("bottom-right", 1920, 1080, 363, 176);
    EXPECT_TRUE(br.known);
    EXPECT_EQ(br.Left, 1547);
    EXPECT_EQ(br.Top, 854);
    EXPECT_EQ(br.SlideFrom, 1920);
    EXPECT_EQ(br.SlideTo, 1547);
    // The bottom margin is 10 on this side, so Top is 1080 - 176 - 10 = 894. The slide starts one
    // window width left of the screen.
    auto bl = CornerPlacement("bottom-left", 1920, 1080, 363, 176);
    EXPECT_EQ(bl.Left, 10);
    EXPECT_EQ(bl.Top, 894);
    EXPECT_EQ(bl.SlideFrom, -363);
    auto tr = CornerPlacement("top-right", 1920, 1080, 363, 176);
    EXPECT_EQ(tr.Top, 10);
    EXPECT_EQ(tr.Left, 1547);
    auto tl = CornerPlacement("top-left", 1920, 1080, 363, 176);
    EXPECT_EQ(tl.Left, 10);
    EXPECT_EQ(tl.SlideTo, 10);
    // Position names are case-sensitive; an unknown one is flagged and its slide stays at 0.
    auto other = CornerPlacement("Bottom-Right", 1920, 1080, 363, 176);
    EXPECT_FALSE(other.known);
    EXPECT_EQ(other.SlideFrom, 0);
    EXPECT_EQ(other.SlideTo, 0);
}

TEST_F(SocketIOTest, CreateSocketConnectsAsThisMachineAndAnswersTheService) {
    test::TempInstall install;
    auto server = TGenericSocket::New()->SocketServer();
    server->Start(0);
    // Only the host is taken from URL_BASE; its port 1 and path play no part, and the port comes
    // from SOCKET_PORT.
    SaveConfigPairs({"URL_BASE", "http://127.0.0.1:1/api", "SOCKET_PORT", std::to_string(server->ListeningPort())}, install.Data());
    TSocketIO io(sink);
    io.CreateSocket();
    EXPECT_TRUE(io.Connected());
    const std::string id = GetMachineId();
    // Registration follows the connection, so allow up to 500 * 10 ms = 5 s for the name to
    // arrive.
    for (int i = 0; i < 500 && server->Clients().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->Clients(), std::vector<std::string>{id});
    auto reply = server->Send(id, "/notify?" + Enc(R"({"url":"https://x/p.png"})"));
    EXPECT_EQ(reply->JSONValue()["message"], R"({"status":"success"})");
    ui->ProcessPending();
    EXPECT_EQ(sink->shown, std::vector<std::string>{"bottom-right https://x/p.png "});
    io.StopSocket();
    io.StopSocket();  // twice is harmless
    EXPECT_FALSE(io.Connected());
    server->Stop();

    // The settings are read again on each call, and a port with trailing letters is rejected as a
    // whole rather than read as 12.
    SaveConfigPairs({"URL_BASE", "http://127.0.0.1", "SOCKET_PORT", "12ab"}, install.Data());
    try {
        io.CreateSocket();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "'12ab' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vorn
