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
            // Skips the escaped character, so the quote in \" does not end the string and brackets
            // after it are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 256, the 256th open bracket passes and the 257th ends the scan.
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // Unbalanced brackets also get here; rejecting them is left to the parser.
    return true;
}

}  // namespace

namespace {

// A reader for JSON in its plainest form, which is what the launcher's lists and records are:
// strings of printable ASCII (values may hold one-character escapes), whole numbers of up to 18
// digits, true, false, null, and arrays and objects of them (no key twice in an object). It builds the same values as
// the general parser several times faster (a server's list of 10,000 updates is read at every
// check); anything else it gives up on, and the general parser reads the text.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : m_text(text) {}

    std::optional<Json> read() {
        Json value;
        if (!readValue(value, 0)) return std::nullopt;
        skipBlanks();
        if (m_at != m_text.size()) return std::nullopt;
        return value;
    }

private:
    void skipBlanks() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    bool take(char c) {
        skipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    bool peek(char c) {
        skipBlanks();
        return m_at < m_text.size() && m_text[m_at] == c;
    }
    bool readString(std::string_view& out) {
        if (!take('"')) return false;
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            const char c = m_text[m_at++];
            if (c < 0x20 || c > 0x7E || c == '\\') return false;
        }
        if (m_at >= m_text.size()) return false;
        out = m_text.substr(start, m_at - start);
        ++m_at;
        return true;
    }
    // A string value: printable ASCII, with the escapes of one character (\" \\ \/ \b \f \n \r
    // \t: a JSON text inside a JSON string, as the command channel's replies are); a \u escape
    // is the general parser's.
    bool readStringValue(std::string& out) {
        if (!take('"')) return false;
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != '"' && m_text[m_at] != '\\') {
            const char c = m_text[m_at];
            if (c < 0x20 || c > 0x7E) return false;
            ++m_at;
        }
        out.assign(m_text.substr(start, m_at - start));
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            char c = m_text[m_at++];
            if (c < 0x20 || c > 0x7E) return false;
            if (c == '\\') {
                if (m_at >= m_text.size()) return false;
                switch (m_text[m_at++]) {
                    case '"': c = '"'; break;
                    case '\\': c = '\\'; break;
                    case '/': c = '/'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    default: return false;
                }
            }
            out += c;
        }
        if (m_at >= m_text.size()) return false;
        ++m_at;
        return true;
    }
    bool readWord(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return false;
        m_at += word.size();
        return true;
    }
    bool readNumber(Json& out) {
        const bool negative = m_at < m_text.size() && m_text[m_at] == '-';
        if (negative) ++m_at;
        const size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
        const size_t digits = m_at - start;
        if (digits == 0 || digits > 18 || (m_text[start] == '0' && digits > 1)) return false;
        // A fraction or an exponent is the general parser's.
        if (m_at < m_text.size() && (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E')) return false;
        uint64_t value = 0;
        for (size_t i = start; i < m_at; ++i) value = value * 10 + static_cast<uint64_t>(m_text[i] - '0');
        // As the general parser keeps them: a negative number signed, any other unsigned.
        if (negative)
            out = -static_cast<int64_t>(value);
        else
            out = value;
        return true;
    }
    bool readValue(Json& out, int depth) {
        skipBlanks();
        if (m_at >= m_text.size()) return false;
        const char c = m_text[m_at];
        // A container inside kMaxJsonDepth others is too deep (the general parser refuses it).
        if ((c == '[' || c == '{') && depth >= kMaxJsonDepth) return false;
        if (c == '"') {
            std::string text;
            if (!readStringValue(text)) return false;
            out = std::move(text);
            return true;
        }
        if (c == '[') {
            ++m_at;
            out = Json::array();
            if (take(']')) return true;
            do {
                Json element;
                if (!readValue(element, depth + 1)) return false;
                out.push_back(std::move(element));
            } while (take(','));
            return take(']');
        }
        if (c == '{') {
            ++m_at;
            out = Json::object();
            if (take('}')) return true;
            // The members are gathered first and the object made at its size: an object's members
            // are copied, not moved, each time it grows.
            std::vector<std::pair<std::string_view, Json>> members;
            do {
                std::string_view key;
                if (!peek('"') || !readString(key) || !take(':')) return false;
                Json member;
                if (!readValue(member, depth + 1)) return false;
                members.emplace_back(key, std::move(member));
            } while (take(','));
            if (!take('}')) return false;
            auto& object = out.get_ref<Json::object_t&>();
            object.reserve(members.size());
            for (auto& [key, member] : members)
                if (!object.emplace(std::string(key), std::move(member)).second) return false;  // a key twice
            return true;
        }
        if (c == 't') return readWord("true") && (out = true, true);
        if (c == 'f') return readWord("false") && (out = false, true);
        if (c == 'n') return readWord("null") && (out = nullptr, true);
        if (c == '-' || (c >= '0' && c <= '9')) return readNumber(out);
        return false;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

std::optional<Json> tryParseJson(std::string_view text) {
    if (auto plain = PlainReader(text).read()) return plain;
    if (!nestingWithinLimit(text)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Json parseJson(std::string_view text) {
    if (auto plain = PlainReader(text).read()) return std::move(*plain);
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
    // Bytes that are not valid UTF-8 become the replacement character; the library's default
    // handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string jsonCompactAscii(const Json& value) {
    // nlohmann writes \b \f \n \r \t in their short forms; the ASCII form asks for \u escapes.
    const std::string dumped = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        // Escapes are consumed in pairs. In the text \\n the first pair is an escaped backslash,
        // copied whole, and the n after it stays an ordinary letter instead of being taken for a
        // line feed.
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

// Replaces the characters from `from` up to but not including `to`; equal positions make it an
// insertion.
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
