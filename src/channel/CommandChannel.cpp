#include "channel/CommandChannel.h"

#include <climits>

#include "channel/LineChannelClient.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "game/GameClient.h"
#include "net/HttpClient.h"
#include "platform/Desktop.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "store/Cipher.h"
#include "store/Configuration.h"
#include "store/EventLog.h"

namespace vorn::channel {

namespace {

const char* const kNotifySuccess = R"({"status":"success"})";
const char* const kBrowserSuccess = R"({"status":"success","message":"URL aberta com sucesso"})";
const char* const kBrowserEmpty = R"({"status":"error","message":"A URL esta vazia"})";
const char* const kBrowserInvalid = R"({"status":"error","message":"JSON invalido"})";
const char* const kOnlyWebPages = "only http:// and https:// addresses are opened";

// {"status":"error","message": text} with the text escaped, so the reply stays valid JSON.
std::string errorReply(const std::string& message) {
    Json reply = Json::object();
    reply["status"] = "error";
    reply["message"] = message;
    return jsonCompact(reply);
}

std::string payload(const std::string& line, const std::string& prefix) {
    return startsWith(line, prefix) ? line.substr(prefix.size()) : line;
}

// Deciphers and parses a payload: nothing when the text is not JSON.
std::optional<Json> readPayload(const std::string& payload) {
    return tryParseJson(store::decipher(payload, store::configKey()));
}

}  // namespace

std::string extractHost(const std::string& urlBase) {
    std::string rest = urlBase;
    if (startsWith(rest, "http://"))
        rest = rest.substr(7);
    else if (startsWith(rest, "https://"))
        rest = rest.substr(8);
    if (auto colon = rest.find(':'); colon != std::string::npos) return rest.substr(0, colon);
    if (auto slash = rest.find('/'); slash != std::string::npos) return rest.substr(0, slash);
    return rest;
}

bool isWebPageAddress(const std::string& address) {
    const std::string lower = asciiLower(address);
    for (const char* scheme : {"http://", "https://"}) {
        if (startsWith(lower, scheme) && lower.size() > std::string(scheme).size()) return true;
    }
    return false;
}

std::string handleOpenBrowser(const std::string& line) {
    try {
        auto json = readPayload(payload(line, "/open-browser?"));
        if (!json) return kBrowserInvalid;
        if (!json->is_object()) throw InvalidTypeError("the payload is not a JSON object");
        auto url = json->find("url");
        if (url == json->end()) return errorReply("Chave \"url\" não encontrada no JSON");
        const std::string address = jsonValueText(*url);
        if (address.empty()) return kBrowserEmpty;
        // The peer is a network service: it may open web pages, never local programs or files.
        if (!isWebPageAddress(address)) throw Error(kOnlyWebPages);
        platform::openUrl(address);
        return kBrowserSuccess;
    } catch (const std::exception& e) {
        return errorReply(std::string("Erro: ") + e.what());
    }
}

CommandChannel::CommandChannel(std::shared_ptr<NotificationSink> sink) : m_sink(std::move(sink)) {}

CommandChannel::~CommandChannel() {
    stop();
    m_pictures.request_stop();
    m_queueWake.notify_all();
}

bool CommandChannel::picturesSettled() const {
    std::lock_guard lock(m_queueMutex);
    return m_queue.empty() && !m_fetching;
}

void CommandChannel::showPictures(std::stop_token stop) {
    for (;;) {
        std::pair<std::string, std::string> next;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueWake.wait(lock, stop, [this] { return !m_queue.empty(); });
            if (stop.stop_requested()) return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
            m_fetching = true;
        }
        const auto& [picture, link] = next;
        try {
            const std::string bytes = m_fetchPicture(picture);
            auto sink = m_sink;
            if (!sink || !sink->show("bottom-right", picture, bytes, link))
                store::EventLog::note("The notification's picture could not be read (" + picture + ")",
                                      "it is no picture the launcher shows");
        } catch (const std::exception& e) {
            // Why stays on this machine, in the log.
            store::EventLog::note("The notification's picture could not be loaded (" + picture + ")", e.what());
        }
        std::lock_guard lock(m_queueMutex);
        m_fetching = false;
    }
}

void CommandChannel::connect() {
    const store::Configuration configuration = store::Configuration::read();
    connect(configuration.serverUrl, configuration.commandPortText);
}

void CommandChannel::connect(const std::string& urlBase, const std::string& port, const std::string& name) {
    try {
        const std::string host = extractHost(urlBase);
        const int portNumber = parsePort(port);
        stop();
        std::lock_guard lock(m_mutex);
        m_client = LineChannelClient::create();
        m_client->registerRoute("/open-browser", handleOpenBrowser)
            ->registerRoute("/notify", [this](const std::string& line) { return handleNotify(line); })
            ->connect(host, portNumber, name.empty() ? platform::machineId() : name);
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

int CommandChannel::parsePort(const std::string& port) {
    const auto portNumber = parseInt32(port);
    if (!portNumber) throw ConvertError("'" + port + "' is not a valid integer value");
    if (*portNumber < 1 || *portNumber > 65535)
        throw ConvertError("'" + port + "' is not a valid port number (1 to 65535)");
    return *portNumber;
}

void CommandChannel::stop() {
    std::lock_guard lock(m_mutex);
    if (!m_client) return;
    m_client->disconnect();
    m_client.reset();
}

bool CommandChannel::connected() const {
    std::lock_guard lock(m_mutex);
    return m_client && m_client->connected();
}

std::string CommandChannel::handleNotify(const std::string& line) {
    try {
        // Every reply says what happened: success only when the notification is on its way to
        // the screen.
        auto json = readPayload(payload(line, "/notify?"));
        if (!json) throw Error("the payload is not JSON");
        if (!json->is_object()) throw InvalidTypeError("the payload is not a JSON object");
        auto url = json->find("url");
        if (url == json->end() || !url->is_string() || url->get<std::string>().empty())
            throw Error("the payload has no picture address (\"url\")");
        const std::string picture = url->get<std::string>();
        if (!isWebPageAddress(picture)) throw Error(std::string("the picture: ") + kOnlyWebPages);
        auto linkIt = json->find("link");
        const std::string link = linkIt == json->end() ? std::string() : jsonValueText(*linkIt);
        if (!link.empty() && !isWebPageAddress(link)) throw Error(std::string("the link: ") + kOnlyWebPages);

        // The notification is on its way: its picture comes on the picture thread, and what becomes
        // of it stays on this machine (a reply that told refused connections from timeouts and
        // error pages would let the server map which addresses and ports answer here).
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.emplace_back(picture, link);
            if (!m_pictures.joinable()) m_pictures = std::jthread([this](std::stop_token stop) { showPictures(stop); });
        }
        m_queueWake.notify_one();
        return kNotifySuccess;
    } catch (const std::exception& e) {
        return errorReply(e.what());
    }
}

std::string CommandChannel::fetchPicture(const std::string& address) {
    net::Request req;
    req.url = address;
    req.followRedirects = true;
    req.requireSuccess = true;
    req.deadlineSeconds = kPictureDeadlineSeconds;
    req.headers = {{"Accept", "image/*"}, {"User-Agent", net::kBrowserUserAgent}};
    std::string body;
    net::fetch(req, body);
    if (body.empty()) throw Error("the answer is empty");
    return body;
}

}  // namespace vorn::channel
