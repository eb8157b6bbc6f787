#include "game/ToolsProgram.h"

#include <filesystem>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::game {

namespace fs = std::filesystem;

bool isToolsProgramTrusted() {
    const std::string expected = store::readConfigValue("HASH_TOOLS", platform::dataFolder());
    const fs::path tools = platform::dataFolder() / platform::companionProgramName("vorntools");
    const std::string actual = platform::fileExists(tools) ? store::fileFingerprint(tools) : std::string();
    return expected == actual;
}

}  // namespace vorn::game
