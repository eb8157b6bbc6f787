/*
 * Reads and writes whole enciphered JSON files, using one key for both directions. Reading a value
 * goes through SettingsObject, while the two pair writers build a JSON object in memory and hand
 * its compact text to writeEncipheredText. The file is touched only in that last step, so an error
 * raised earlier leaves it unchanged.
 */
#include "store/EncipheredFile.h"

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Cipher.h"
#include "store/SettingsObject.h"

namespace vorn::store {

namespace fs = std::filesystem;

namespace {

const char* const kDefaultFile = "config.json";

}  // namespace

fs::path settingsFilePath(const fs::path& folder, const std::string& file) {
    return folder / (file.empty() ? std::string(kDefaultFile) : file);
}

std::string readEncipheredText(const fs::path& path) { return decipher(platform::readTextFile(path), configKey()); }

void writeEncipheredText(const fs::path& path, const std::string& objectText) {
    platform::writeFileAtomic(path, encipher(objectText, configKey()));
}

std::string readConfigValue(const std::string& key, const fs::path& folder, const std::string& file) {
    return SettingsObject::read(settingsFilePath(folder, file)).text(key);
}

void writeConfigPairs(const std::vector<std::string>& pairs, const fs::path& folder, const std::string& file) {
    // An even count also keeps pairs[i + 1] inside the vector in the loop below.
    if (pairs.size() % 2 != 0) throw Error("Número ímpar de elementos em AData");
    Json obj = Json::object();
    // A name given twice keeps its last value.
    for (size_t i = 0; i < pairs.size(); i += 2) obj[pairs[i]] = pairs[i + 1];
    writeEncipheredText(settingsFilePath(folder, file), jsonCompact(obj));
}

void changeConfigValues(const std::vector<std::string>& pairs, const fs::path& folder, const std::string& file) {
    if (pairs.size() % 2 != 0) throw Error("Número ímpar de elementos em AData");
    const fs::path path = settingsFilePath(folder, file);
    Json obj = Json::object();
    if (platform::fileExists(path)) {
        // The old content must parse as an object before anything is written; otherwise the new
        // pairs alone would replace members that could not be read.
        const auto parsed = tryParseJson(readEncipheredText(path));
        if (!parsed || !parsed->is_object())
            throw ConvertError("\"" + platform::pathText(path) +
                               "\" does not hold one JSON object; it was left as it is");
        obj = *parsed;
    }
    // Assigning by name overwrites an existing member or adds a new one, so members not named in
    // pairs survive.
    for (size_t i = 0; i < pairs.size(); i += 2) obj[pairs[i]] = pairs[i + 1];
    writeEncipheredText(path, jsonCompact(obj));
}

}  // namespace vorn::store
