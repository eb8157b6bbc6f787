/*
 * Changes one number in a small JSON file: the whole file is parsed, one member set and the whole
 * object written back, so the other members survive.
 */
#include "store/OptionFile.h"

#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vorn::store {

void writeOptionValue(const std::filesystem::path& fileName, int value) {
    Json obj = Json::object();
    if (platform::fileExists(fileName)) {
        obj = parseJson(platform::readTextFile(fileName));
        if (!obj.is_object() || obj.empty())
            throw InvalidTypeError("\"" + platform::pathText(fileName.filename()) +
                                   "\" must hold a JSON object with at least one member");
        // Only the member that iteration yields first is tested: with value 7, {"mode":3} becomes
        // {"mode":7}, while {"name":"x"} keeps its member and gains "option":7.
        auto first = obj.begin();
        if (first.value().is_number())
            first.value() = value;
        else
            obj["option"] = value;
    } else {
        obj["option"] = value;
    }
    platform::writeFileAtomic(fileName, jsonCompactAscii(obj));
}

}  // namespace vorn::store
