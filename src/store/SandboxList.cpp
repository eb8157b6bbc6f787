/*
 * Decides whether this machine is listed: the file must exist and match the configured fingerprint
 * before it is deciphered, parsed and searched for the machine's identifier. Text that is not JSON
 * counts as no match, while JSON of the wrong shape raises.
 */
#include "store/SandboxList.h"

#include "common/Error.h"
#include "common/Json.h"
#include "platform/Files.h"
#include "platform/MachineId.h"
#include "platform/Paths.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::store {

namespace fs = std::filesystem;

bool isSandboxMachine() { return isSandboxMachine(Configuration::read()); }

bool isSandboxMachine(const Configuration& configuration) {
    const fs::path sandbox = platform::dataFolder() / "vorn.sandbox";
    if (!platform::fileExists(sandbox)) return false;
    const std::string& expected = configuration.expectedSandboxHash;
    // Compared before any entry is looked at, so a list changed without a matching configuration
    // value is not consulted.
    if (expected != fileFingerprint(sandbox)) return false;
    const std::string id = platform::machineId();
    auto parsed = tryParseJson(readEncipheredText(sandbox));
    if (!parsed) return false;
    if (!parsed->is_array()) throw InvalidTypeError("Invalid JSON type in \"vorn.sandbox\": an array is expected");
    for (const auto& element : *parsed) {
        if (!element.is_object())
            throw InvalidTypeError("Invalid JSON type in \"vorn.sandbox\": an object is expected");
        // An empty object has no first member to read, so {} is skipped and the search goes on.
        if (element.empty()) continue;
        if (jsonValueText(element.begin().value()) == id) return true;
    }
    return false;
}

}  // namespace vorn::store
