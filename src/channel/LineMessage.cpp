/*
 * Builds messages from received lines and writes reply lines. A parsed line must have both "title"
 * and "body", and goes through the same chaining setters that a caller uses on an empty message.
 */
#include "channel/LineMessage.h"
#include "common/Error.h"
#include "common/Json.h"

namespace vorn::channel {

std::shared_ptr<LineMessage> LineMessage::create() { return std::make_shared<LineMessage>(); }

std::shared_ptr<LineMessage> LineMessage::create(const std::string& line) {
    const Json value = parseJson(line);
    if (!value.is_object()) throw InvalidTypeError("A socket message must be a JSON object");
    auto title = value.find("title");
    auto body = value.find("body");
    if (title == value.end() || body == value.end()) throw Error("A socket message needs \"title\" and \"body\"");
    auto message = std::make_shared<LineMessage>();
    message->title(jsonValueText(*title));
    message->body(*body);
    return message;
}

std::shared_ptr<LineMessage> LineMessage::title(const std::string& title) {
    // shared_from_this needs an object already owned by a shared_ptr, so messages have to come
    // from create.
    m_title = title;
    return shared_from_this();
}

std::shared_ptr<LineMessage> LineMessage::body(const Json& body) {
    m_body = body;  // a copy: the caller keeps its own value
    m_hasBody = true;
    return shared_from_this();
}

Json LineMessage::jsonValue() const {
    // Tests the flag, not the value: a body set to JSON null is still returned as null.
    if (m_hasBody) return m_body;
    Json empty = Json::object();
    empty["message"] = R"({"error":"No Content to this route."})";
    return empty;
}

std::string replyLine(const std::string& replyText) {
    Json body = Json::object();
    body["message"] = replyText;
    Json line = Json::object();
    line["title"] = "SOCKET_MESSAGE";
    // The reply text stays a string inside "message", even when it is JSON itself.
    line["body"] = body;
    return jsonCompactAscii(line);
}

}  // namespace vorn::channel
