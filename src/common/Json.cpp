#include "common/Json.h"

#include <cstdio>

#include "common/Error.h"
#include "common/Text.h"

namespace vorn {

namespace {

// True when no array or object of the text lies deeper than kMaxJsonDepth (strings are skipped).
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<Json> tryParseJson(std::string_view text) {
    if (!nestingWithinLimit(text)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Json parseJson(std::string_view text) {
    if (!nestingWithinLimit(text))
        throw Error("JSON text nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw Error(e.what());
    }
}

std::string jsonValueText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    return {};
}

std::string jsonCompact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonCompactAscii(const Json& value) {
    // nlohmann writes \b \f \n \r \t in their short forms; the ASCII form asks for \u escapes.
    const std::string dumped = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        if (dumped[i] == '\\' && i + 1 < dumped.size()) {
            const char n = dumped[i + 1];
            const char* repl = nullptr;
            switch (n) {
                case 'b': repl = "\\u0008"; break;
                case 'f': repl = "\\u000c"; break;
                case 'n': repl = "\\u000a"; break;
                case 'r': repl = "\\u000d"; break;
                case 't': repl = "\\u0009"; break;
                default: break;
            }
            if (repl) {
                out += repl;
            } else {
                out += dumped[i];
                out += n;
            }
            ++i;
        } else {
            out += dumped[i];
        }
    }
    return out;
}

std::string jsonQuoteAscii(std::string_view utf8) { return jsonCompactAscii(Json(std::string(utf8))); }

}  // namespace vorn
