#include "game/ToolsProgram.h"

#include <filesystem>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Configuration.h"
#include "store/Fingerprint.h"

namespace vorn::game {

namespace fs = std::filesystem;

bool isToolsProgramTrusted(const store::Configuration& configuration) {
    const std::string& expected = configuration.expectedToolsHash;
    const fs::path tools = platform::dataFolder() / platform::companionProgramName("vorntools");
    const std::string actual = platform::fileExists(tools) ? store::fileFingerprint(tools) : std::string();
    return expected == actual;
}

Status toolsProgramRefusal(const store::Configuration& configuration) {
    const fs::path tools = platform::dataFolder() / platform::companionProgramName("vorntools");
    if (!platform::fileExists(tools))
        return refuse("there is no " + platform::genericPathText(tools.lexically_relative(platform::programFolder())));
    if (!isToolsProgramTrusted(configuration)) return refuse("its fingerprint is not the configuration's HASH_TOOLS");
    return {};
}

}  // namespace vorn::game
