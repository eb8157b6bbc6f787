#include "channel/GenericSocket.h"
#include "common/Error.h"

namespace vorn {

std::shared_ptr<iSocketMessage> TSocketMessage::New() { return std::make_shared<TSocketMessage>(); }

std::shared_ptr<iSocketMessage> TSocketMessage::New(const std::string& vParam) {
    const Json value = ParseJson(vParam);
    if (!value.is_object()) throw InvalidTypeError("A socket message must be a JSON object");
    auto title = value.find("title");
    auto body = value.find("body");
    if (title == value.end() || body == value.end()) throw Error("A socket message needs \"title\" and \"body\"");
    auto message = std::make_shared<TSocketMessage>();
    message->Title(JsonValueText(*title));
    message->Body(*body);
    return message;
}

std::shared_ptr<iSocketMessage> TSocketMessage::Title(const std::string& vTitle) {
    FTitle = vTitle;
    return shared_from_this();
}

std::shared_ptr<iSocketMessage> TSocketMessage::Body(const Json& vBody) {
    FBody = vBody;  // a copy: the caller keeps its own value
    FHasBody = true;
    return shared_from_this();
}

Json TSocketMessage::JSONValue() const {
    if (FHasBody) return FBody;
    Json empty = Json::object();
    empty["message"] = R"({"error":"No Content to this route."})";
    return empty;
}

std::string ReplyLine(const std::string& replyText) {
    Json body = Json::object();
    body["message"] = replyText;
    Json line = Json::object();
    line["title"] = "SOCKET_MESSAGE";
    line["body"] = body;
    return JsonCompactAscii(line);
}

}  // namespace vorn
