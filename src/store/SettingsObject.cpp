#include "store/SettingsObject.h"

#include <cstdint>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"

namespace vorn::store {

SettingsObject SettingsObject::read(const std::filesystem::path& path) {
    SettingsObject object;
    if (!platform::fileExists(path)) return object;
    std::optional<Json> parsed;
    try {
        parsed = tryParseJson(readEncipheredText(path));
    } catch (const std::exception& e) {
        // Not the cipher's form: the message says which file, not only which characters.
        throw DamagedFileError("\"" + platform::pathText(path.filename()) + "\" is damaged: " + e.what());
    }
    if (!parsed) return object;
    if (!parsed->is_object())
        throw InvalidTypeError("Invalid JSON type in \"" + platform::pathText(path.filename()) +
                               "\": an object is expected");
    for (auto it = parsed->begin(); it != parsed->end(); ++it)
        object.m_values.emplace(it.key(), jsonValueText(it.value()));
    return object;
}

std::string SettingsObject::text(const std::string& key) const {
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::string() : it->second;
}

int SettingsObject::integer(const std::string& key, int fallback) const {
    // With fallback 5, the text "12" gives 12, while "abc" or an absent key gives 5.
    return parseInt32(text(key)).value_or(fallback);
}

int SettingsObject::strictInteger(const std::string& key, bool nameKey) const {
    const std::string value = text(key);
    if (const auto parsed = parseInt32(value)) return *parsed;
    throw ConvertError("'" + value + "' is not a valid integer value" + (nameKey ? " (" + key + ")" : std::string()));
}

}  // namespace vorn::store
