#include "client/ClientManager.h"

#include <climits>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "store/Lang.h"

namespace vorn {

int TClientManager::GetLang() { return ReadLangSetting(); }

void TClientManager::SetLang(int Index) { WriteLangSetting(Index); }

int TClientManager::GetLastIDFromJSON(const std::string& jsonString) {
    try {
        auto parsed = TryParseJson(jsonString);
        if (!parsed || !parsed->is_array() || parsed->empty()) return -1;
        const Json& last = parsed->back();
        if (!last.is_object()) return -1;
        auto it = last.find("id");
        if (it == last.end()) return -1;
        int64_t id = 0;
        if (!ParseInt64(JsonValueText(*it), id) || id < INT_MIN || id > INT_MAX) return -1;
        return static_cast<int>(id);
    } catch (...) {
        return -1;
    }
}

bool TClientManager::IsLastIDGreaterThan(const std::string& json1, const std::string& json2) {
    return GetLastIDFromJSON(json1) > GetLastIDFromJSON(json2);
}

void TClientManager::JsonMotorExtract(const std::filesystem::path& FileName, int OptionValue) {
    Json obj = Json::object();
    if (platform::FileExists(FileName)) {
        obj = ParseJson(platform::ReadTextFile(FileName));
        if (!obj.is_object() || obj.empty())
            throw InvalidTypeError("\"" + FileName.filename().string() + "\" must hold a JSON object with at least one member");
        auto first = obj.begin();
        if (first.value().is_number()) first.value() = OptionValue;
        else obj["option"] = OptionValue;
    } else {
        obj["option"] = OptionValue;
    }
    platform::WriteFileAtomic(FileName, JsonCompactAscii(obj));
}

}  // namespace vorn
