#include "startup/RemoteConfiguration.h"

#include <filesystem>

#include "api/PatchServerApi.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn {

namespace fs = std::filesystem;

std::string fetchRemoteConfiguration(StartupContext& context) {
    const fs::path data = platform::dataFolder();
    context.serverUrl = readConfigValue("URL_BASE", data);
    const std::string fingerprint = fileFingerprint(data / "config.json");
    const std::string fresh = PatchServerApi::fetchConfig(context.serverUrl, fingerprint);
    if (!fresh.empty()) platform::writeFileAtomic(data / "config.json", fresh);
    context.token = readConfigValue("Token", data);
    context.liveChannel = readConfigValue("CHANNEL_TWITCH", data, "vorn.style");
    return readConfigValue("IMAGE_SPLASH", data);
}

}  // namespace vorn
