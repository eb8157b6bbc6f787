#include "update/UpdateLedger.h"

#include <climits>
#include <cstdint>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::update {

namespace fs = std::filesystem;

bool recordAppliedUpdate(Json& ledger, int id, const std::string& gfile) {
    try {
        if (!ledger.is_array()) return false;
        Json entry = Json::object();
        entry["id"] = id;
        entry["file"] = gfile;
        ledger.push_back(std::move(entry));
        try {
            std::string text = ledger.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
            std::string crlf;
            crlf.reserve(text.size() + text.size() / 8 + 2);
            for (char c : text) {
                if (c == '\n') crlf += '\r';
                crlf += c;
            }
            crlf += "\r\n";
            platform::writeFileAtomic(ledgerPath(), platform::toCodePage(crlf));
        } catch (...) {
            ledger.erase(ledger.size() - 1);
            throw;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool recordAppliedUpdate(int id, const std::string& gfile) {
    try {
        Json ledger = parseJson(platform::readTextFile(ledgerPath()));
        return recordAppliedUpdate(ledger, id, gfile);
    } catch (...) {
        return false;
    }
}

fs::path ledgerPath() { return platform::dataFolder() / "vorn.json"; }

bool parseId(const Json& value, int& out) {
    int64_t v = 0;
    if (!parseInt64(jsonValueText(value), v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool isUsableListId(const Json& value, int& out) {
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number < 0 || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return parseId(value, out) && out >= 0;
}

int lastEntryId(const Json& entries) {
    try {
        if (!entries.is_array() || entries.empty()) return -1;
        const Json& last = entries.back();
        if (!last.is_object()) return -1;
        auto it = last.find("id");
        if (it == last.end()) return -1;
        int64_t id = 0;
        if (!parseInt64(jsonValueText(*it), id) || id < INT_MIN || id > INT_MAX) return -1;
        return static_cast<int>(id);
    } catch (...) {
        return -1;
    }
}

int lastIdOf(const std::string& jsonString) {
    auto parsed = tryParseJson(jsonString);
    return parsed ? lastEntryId(*parsed) : -1;
}

bool isLastIdGreater(const std::string& json1, const std::string& json2) {
    return lastIdOf(json1) > lastIdOf(json2);
}

Json loadLedger() {
    Json ledger = parseJson(platform::readTextFile(ledgerPath()));
    if (!ledger.is_array() && !ledger.is_object())
        throw InvalidTypeError("The applied-updates ledger is not a JSON array");
    return ledger;
}

bool isUpdateApplied(const Json& ledger, int id) {
    if (!ledger.is_array()) return false;
    for (const auto& element : ledger) {
        if (!element.is_object()) continue;
        auto it = element.find("id");
        int value = 0;
        if (it != element.end() && parseId(*it, value) && value == id) return true;
    }
    return false;
}

}  // namespace vorn::update
