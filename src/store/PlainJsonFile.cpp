/*
 * Looks up one member of a JSON object file and returns it as text; the file is read and parsed
 * anew on each call.
 */
#include "store/PlainJsonFile.h"

#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"

namespace vorn::store {

namespace fs = std::filesystem;

std::string readJsonFileValue(const std::string& name, const fs::path& folder, const std::string& file) {
    const fs::path path = settingsFilePath(folder, file);
    const Json value = parseJson(platform::readTextFile(path));
    // Checked before the lookup, so that an array or a bare number is reported as a wrong type and
    // not as a missing member.
    if (!value.is_object())
        throw InvalidTypeError("Invalid JSON type in \"" + platform::pathText(path.filename()) +
                               "\": an object is expected");
    auto it = value.find(name);
    if (it == value.end()) throw Error("Chave \"" + name + "\" não encontrada no arquivo JSON");
    return jsonValueText(*it);
}

}  // namespace vorn::store
