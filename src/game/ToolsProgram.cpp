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

}  // namespace vorn::game
