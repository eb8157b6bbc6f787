/*
 * Links the command channel to the desktop. CreateSocket registers two route callbacks and
 * connects; after that a command line reaches HandleOpenBrowser or ShowNotification, which strip
 * the route, decipher and parse the rest, and answer with JSON text. The first hands an address to
 * TClientManager::OpenURL, the second queues a picture for the UI thread. Standard exceptions
 * inside a route become an error reply, while those in CreateSocket are raised to its caller.
 * StopSocket runs before each new connection and on destruction.
 */
#include "channel/Vorn.SocketIO.h"

#include <climits>

#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Paths.h"
#include "platform/UiDispatcher.h"
#include "store/ConfiFile.h"
#include "store/CryptString4D.h"

namespace vorn {

namespace {

const char* const kNotifySuccess = R"({"status":"success"})";
const char* const kBrowserSuccess = R"({"status":"success","message":"URL aberta com sucesso"})";
const char* const kBrowserEmpty = R"({"status":"error","message":"A URL esta vazia"})";
const char* const kBrowserInvalid = R"({"status":"error","message":"JSON invalido"})";
const char* const kOnlyWebPages = "only http:// and https:// addresses are opened";

// {"status":"error","message": text} with the text escaped, so the reply stays valid JSON.
std::string ErrorReply(const std::string& message) {
    Json reply = Json::object();
    reply["status"] = "error";
    reply["message"] = message;
    return JsonCompact(reply);
}

// A line without the prefix comes back whole, so the deciphering step then works on the full line.
std::string Payload(const std::string& line, const std::string& prefix) {
    return StartsWith(line, prefix) ? line.substr(prefix.size()) : line;
}

// Deciphers and parses a payload: nothing when the text is not JSON.
std::optional<Json> ReadPayload(const std::string& payload) {
    return TryParseJson(TCryptString::Crypt("D", payload, ConfigKey()));
}

}  // namespace

std::string ExtractHost(const std::string& urlBase) {
    std::string rest = urlBase;
    if (StartsWith(rest, "http://")) rest = rest.substr(7);
    else if (StartsWith(rest, "https://")) rest = rest.substr(8);
    // The colon is looked for first, so a port is cut off together with the path: "patch:8080/app"
    // gives "patch", and "patch/app" gives the same through the slash.
    if (auto colon = rest.find(':'); colon != std::string::npos) return rest.substr(0, colon);
    if (auto slash = rest.find('/'); slash != std::string::npos) return rest.substr(0, slash);
    return rest;
}

bool IsWebPageAddress(const std::string& address) {
    const std::string lower = AsciiLower(address);
    for (const char* scheme : {"http://", "https://"}) {
        if (StartsWith(lower, scheme) && lower.size() > std::string(scheme).size()) return true;
    }
    return false;
}

// Bad JSON, a missing "url" and an empty address have replies of their own; other failures, a
// refused scheme among them, are caught below and sent back after "Erro: ".
std::string HandleOpenBrowser(const std::string& line) {
    try {
        auto json = ReadPayload(Payload(line, "/open-browser?"));
        if (!json) return kBrowserInvalid;
        if (!json->is_object()) throw InvalidTypeError("the payload is not a JSON object");
        auto url = json->find("url");
        if (url == json->end()) return ErrorReply("Chave \"url\" não encontrada no JSON");
        const std::string address = JsonValueText(*url);
        if (address.empty()) return kBrowserEmpty;
        // The peer is a network service: it may open web pages, never local programs or files.
        if (!IsWebPageAddress(address)) throw Error(kOnlyWebPages);
        TClientManager::OpenURL(address);
        return kBrowserSuccess;
    } catch (const std::exception& e) {
        return ErrorReply(std::string("Erro: ") + e.what());
    }
}

TSocketIO::TSocketIO(std::shared_ptr<INotificationSink> sink) : FSink(std::move(sink)) {}

TSocketIO::~TSocketIO() { StopSocket(); }

void TSocketIO::CreateSocket() {
    CreateSocket(GetConfigValue("URL_BASE", platform::DataFolder()), GetConfigValue("SOCKET_PORT", platform::DataFolder()));
}

void TSocketIO::CreateSocket(const std::string& urlBase, const std::string& port, const std::string& name) {
    try {
        const std::string host = ExtractHost(urlBase);
        int64_t portNumber = 0;
        // The port is tested before StopSocket, so a bad value raises while the present connection
        // keeps running.
        if (!ParseInt64(port, portNumber) || portNumber < INT_MIN || portNumber > INT_MAX)
            throw ConvertError("'" + port + "' is not a valid integer value");
        StopSocket();
        FClientSocket = TGenericSocket::New();
        // Both routes are registered before Connect, so a command that arrives right after
        // connecting finds its callback. The "/notify" callback holds a plain `this`, which is why
        // the destructor stops the socket.
        FClientSocket->SocketClient()
            ->RegisterCallback("/open-browser", HandleOpenBrowser)
            ->RegisterCallback("/notify", [this](const std::string& line) { return ShowNotification(line); })
            ->Connect(host, static_cast<int>(portNumber), name.empty() ? GetMachineId() : name);
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

void TSocketIO::StopSocket() {
    // Makes a repeated stop, or one before any connection, do nothing.
    if (!FClientSocket) return;
    FClientSocket->SocketClient()->Disconnet();
    FClientSocket.reset();
}

bool TSocketIO::Connected() const { return FClientSocket && FClientSocket->SocketClient()->Connected(); }

// "success" means the request was accepted, not that a picture was shown: a payload that is not
// JSON, or an object without a text "url", gets the same reply and shows nothing.
std::string TSocketIO::ShowNotification(const std::string& line) {
    try {
        auto json = ReadPayload(Payload(line, "/notify?"));
        if (json) {
            if (!json->is_object()) throw InvalidTypeError("the payload is not a JSON object");
            auto url = json->find("url");
            if (url != json->end() && url->is_string()) {
                const std::string picture = url->get<std::string>();
                auto linkIt = json->find("link");
                const std::string link = linkIt == json->end() ? std::string() : JsonValueText(*linkIt);
                // An absent or empty link is allowed. A link of another kind raises before
                // anything is queued, so the picture is not shown either.
                if (!link.empty() && !IsWebPageAddress(link)) throw Error(std::string("the link: ") + kOnlyWebPages);
                // The queued call holds its own reference to the sink and not `this`, so it can
                // still run after this object is gone.
                auto sink = FSink;
                if (sink) platform::Ui().Queue([sink, picture, link] { sink->ShowFormInCorner("bottom-right", picture, link); });
            }
        }
        return kNotifySuccess;
    } catch (const std::exception& e) {
        return ErrorReply(e.what());
    }
}

}  // namespace vorn
