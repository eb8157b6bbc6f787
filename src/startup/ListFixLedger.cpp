#include "startup/ListFixLedger.h"

#include <cstdint>
#include <set>

#include "common/Json.h"
#include "common/Text.h"
#include "platform/CodePage.h"
#include "platform/Files.h"

namespace vorn::startup {

std::string takeFirstMissingFix(const std::string& listText,
                                                           const std::filesystem::path& ledgerFile) {
    std::string result;
    try {
        const auto list = tryParseJson(listText);
        if (!list || !list->is_array()) return result;
        Json ledger = Json::array();
        if (platform::fileExists(ledgerFile)) {
            ledger = parseJson(platform::readTextFile(ledgerFile));
            if (!ledger.is_array()) return result;
        }
        std::set<int64_t> known;
        for (const auto& v : ledger)
            if (v.is_number_integer()) known.insert(v.get<int64_t>());
        for (const auto& entry : *list) {
            if (!entry.is_object()) return result;
            auto idIt = entry.find("id");
            int64_t id = -1;
            if (idIt != entry.end() && !idIt->is_null()) {
                if (!parseInt64(jsonValueText(*idIt), id)) return result;
            }
            if (known.count(id)) continue;
            result = jsonValueText(entry.at("url_fix"));
            ledger.push_back(id);
            platform::writeFileAtomic(ledgerFile, platform::toCodePage(jsonCompactAscii(ledger) + "\r\n"));
            return result;
        }
    } catch (...) {
    }
    return result;
}

}  // namespace vorn::startup
