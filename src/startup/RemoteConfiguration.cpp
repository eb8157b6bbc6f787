#include "startup/RemoteConfiguration.h"

#include <filesystem>

#include "api/PatchServerApi.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "startup/StartupContext.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::startup {

namespace fs = std::filesystem;

std::string fetchRemoteConfiguration(StartupContext& context) {
    const fs::path data = platform::dataFolder();
    context.serverUrl = store::readConfigValue("URL_BASE", data);
    const std::string fingerprint = store::fileFingerprint(data / "config.json");
    const std::string fresh = api::PatchServerApi::fetchConfig(context.serverUrl, fingerprint);
    if (!fresh.empty()) platform::writeFileAtomic(data / "config.json", fresh);
    context.token = store::readConfigValue("Token", data);
    context.liveChannel = store::readConfigValue("CHANNEL_TWITCH", data, "vorn.style");
    return store::readConfigValue("IMAGE_SPLASH", data);
}

}  // namespace vorn::startup
