#include "AdminEndpoint.h"

#include "channel/LineConnection.h"
#include "common/Json.h"
#include "common/Text.h"
#include "store/Cipher.h"

namespace vorn::tool {

namespace {

void answerJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(jsonCompact(body), "application/json");
}

void answerError(httplib::Response& res, int status, const std::string& message) {
    answerJson(res, status, Json{{"error", message}});
}

// Compares without stopping at the first difference, so the answer's timing tells nothing.
bool sameSecret(const std::string& given, const std::string& expected) {
    // A length difference is recorded before the loop because the index into the expected text
    // wraps. Given "abcabc" against "abc", every XOR is zero, and only this starting 1 makes the
    // comparison fail.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.empty() ? 1 : expected.size())]);
    return diff == 0;
}

}  // namespace

void adminRoutes(httplib::Server& http, std::shared_ptr<channel::LineChannelServer> commands,
                 const std::string& secret) {
    // Every request: from this machine, with the endpoint's own secret; a body only as JSON (a web
    // page in the operator's browser can send plain text anywhere without asking, never JSON).
    http.set_pre_routing_handler([secret](const httplib::Request& req, httplib::Response& res) {
        if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1") {
            answerError(res, 403, "the admin endpoint answers this machine only");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (secret.empty() || !sameSecret(req.get_header_value("Authorization"), "Bearer " + secret)) {
            res.set_header("WWW-Authenticate", "Bearer");
            answerError(res, 401, "the admin secret is required as a bearer token");
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string type = asciiLower(req.get_header_value("Content-Type"));
        if (req.method == "POST" && type != "application/json" && !type.starts_with("application/json;")) {
            answerError(res, 415, "the body must be sent as application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/launchers", [commands](const httplib::Request&, httplib::Response& res) {
        answerJson(res, 200, Json(commands->clients()));
    });
    http.Post("/push", [commands](const httplib::Request& req, httplib::Response& res) {
        const auto body = tryParseJson(req.body);
        if (!body || !body->is_object()) return answerError(res, 400, "the body is not a JSON object");
        const auto route = body->find("route");
        if (route == body->end() || !route->is_string() || (*route != "/notify" && *route != "/open-browser"))
            return answerError(res, 400, "\"route\" must be \"/notify\" or \"/open-browser\"");
        const auto payload = body->find("payload");
        if (payload == body->end() || !payload->is_object())
            return answerError(res, 400, "\"payload\" must be a JSON object");
        std::vector<std::string> names;
        if (const auto to = body->find("to"); to != body->end()) {
            if (!to->is_array()) return answerError(res, 400, "\"to\" must be an array of launcher names");
            for (const auto& name : *to) {
                if (!name.is_string()) return answerError(res, 400, "\"to\" must be an array of launcher names");
                names.push_back(name.get<std::string>());
            }
            if (names.empty()) return answerJson(res, 200, Json{{"sent", 0}, {"replies", Json::object()}});
        }
        const std::string line =
            route->get<std::string>() + "?" + store::encipher(jsonCompact(*payload), store::configKey());
        // A launcher drops a longer line (and its connection): it is not sent to anyone.
        if (line.size() > channel::kMaxLineLength)
            return answerError(res, 413,
                               "the command would be " + std::to_string(line.size()) +
                                   " characters long; launchers accept at most " +
                                   std::to_string(channel::kMaxLineLength));
        size_t sent = 0;
        // Keyed by name in a sorted map: an insertion-ordered object would look every name up
        // anew, and a push to many names would take quadratic time.
        nlohmann::json replies = nlohmann::json::object();
        for (const auto& [name, reply] :
             commands->broadcast(line, names, channel::LineChannelServer::kReplyWait, &sent)) {
            if (!reply || !reply->hasBody()) {
                replies[name] = nullptr;
                continue;
            }
            const Json value = reply->jsonValue();
            const auto message = value.find("message");
            replies[name] = message == value.end() ? jsonCompact(value) : jsonValueText(*message);
        }
        res.status = 200;
        res.set_content(R"({"sent":)" + std::to_string(sent) + R"(,"replies":)" + replies.dump() + "}",
                        "application/json");
    });
}

}  // namespace vorn::tool
