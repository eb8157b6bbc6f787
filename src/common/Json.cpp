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

std::string jsonMemberText(const Json& object, const char* name) {
    if (!object.is_object()) return {};
    const auto it = object.find(name);
    return it == object.end() ? std::string() : jsonValueText(*it);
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

namespace {

// Walks JSON text that is already known to be valid, noting where members and values lie.
struct JsonScanner {
    std::string_view text;
    size_t at = 0;

    void blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    }
    void skipString() {
        ++at;  // the opening quote
        while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        ++at;
    }
    void value() {
        const char c = text[at];
        if (c == '"') return skipString();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at;
            blanks();
            if (text[at] == close) {
                ++at;
                return;
            }
            for (;;) {
                blanks();
                if (close == '}') {
                    skipString();
                    blanks();
                    ++at;  // the colon
                    blanks();
                }
                value();
                blanks();
                if (text[at++] == close) return;
            }
        }
        // A number, true, false or null: up to what ends a value.
        while (at < text.size() && std::string_view(",]} \t\r\n").find(text[at]) == std::string_view::npos) ++at;
    }
};

struct Edit {
    size_t from, to;
    std::string replacement;
};

}  // namespace

std::string withStringMembers(std::string_view arrayText, std::string_view name,
                              const std::vector<std::optional<std::string>>& values) {
    const auto parsed = tryParseJson(arrayText);
    if (!parsed || !parsed->is_array()) throw ConvertError("not a JSON array");
    for (const auto& element : *parsed)
        if (!element.is_object()) throw ConvertError("an element of the array is not a JSON object");

    std::vector<Edit> edits;
    JsonScanner scan{arrayText};
    if (arrayText.starts_with("\xEF\xBB\xBF")) scan.at = 3;  // a byte-order mark
    scan.blanks();
    ++scan.at;  // [
    for (size_t index = 0;; ++index) {
        scan.blanks();
        if (scan.text[scan.at] == ']') break;
        const bool wanted = index < values.size() && values[index].has_value();
        const std::string quoted = wanted ? jsonQuoteAscii(*values[index]) : std::string();
        ++scan.at;  // {
        size_t lastValueEnd = scan.at, lastKeyStart = std::string::npos, gapStart = scan.at;
        std::string_view lastGap, lastColon = ":";
        bool replaced = false;
        scan.blanks();
        if (scan.text[scan.at] != '}') {
            for (;;) {
                scan.blanks();
                const size_t keyStart = scan.at;
                scan.skipString();
                const std::string key =
                    tryParseJson(scan.text.substr(keyStart, scan.at - keyStart)).value_or(Json()).get<std::string>();
                const size_t colonStart = scan.at;
                scan.blanks();
                ++scan.at;
                scan.blanks();
                const size_t valueStart = scan.at;
                scan.value();
                if (wanted && key == name) {  // every time it is there: readers take the last
                    edits.push_back({valueStart, scan.at, quoted});
                    replaced = true;
                }
                lastGap = scan.text.substr(gapStart, keyStart - gapStart);
                lastColon = scan.text.substr(colonStart, valueStart - colonStart);
                lastKeyStart = keyStart;
                lastValueEnd = scan.at;
                scan.blanks();
                gapStart = scan.at + 1;
                if (scan.text[scan.at++] == '}') break;
            }
        } else {
            ++scan.at;
        }
        if (wanted && !replaced) {
            const std::string member = jsonQuoteAscii(std::string(name)) + std::string(lastColon) + quoted;
            // After the last member, separated and indented as it was; first in an empty object.
            edits.push_back({lastValueEnd, lastValueEnd,
                             lastKeyStart == std::string::npos ? member : "," + std::string(lastGap) + member});
        }
        scan.blanks();
        if (scan.text[scan.at++] == ']') break;
    }
    std::string out;
    size_t copied = 0;
    for (const Edit& e : edits) {
        out.append(arrayText.substr(copied, e.from - copied));
        out += e.replacement;
        copied = e.to;
    }
    out.append(arrayText.substr(copied));
    return out;
}

}  // namespace vorn
