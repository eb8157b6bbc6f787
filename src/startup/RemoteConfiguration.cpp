#include "startup/RemoteConfiguration.h"

#include <filesystem>

#include "api/PatchServerApi.h"
#include "platform/Paths.h"
#include "startup/StartupContext.h"
#include "store/Configuration.h"
#include "store/Style.h"

namespace vorn::startup {

namespace fs = std::filesystem;

std::string fetchRemoteConfiguration(StartupContext& context, const JobContext& job) {
    const fs::path data = platform::dataFolder();
    context.serverUrl = store::Configuration::read(data).serverUrl;
    api::PatchServerApi::refreshConfiguration(context.serverUrl, job);
    const store::Configuration configuration = store::Configuration::read(data);
    context.token = configuration.token;
    context.liveChannel = store::Style::read(data).liveChannel();
    return configuration.splashPicture;
}

}  // namespace vorn::startup
