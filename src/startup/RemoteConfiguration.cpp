#include "startup/RemoteConfiguration.h"

#include <filesystem>

#include "api/PatchServerApi.h"
#include "platform/Paths.h"
#include "startup/StartupContext.h"
#include "store/Configuration.h"
#include "store/EventLog.h"
#include "store/Style.h"

namespace vorn::startup {

namespace fs = std::filesystem;

std::string fetchRemoteConfiguration(StartupContext& context, const JobContext& job) {
    const fs::path data = platform::dataFolder();
    context.serverUrl = store::Configuration::read(data).serverUrl;
    api::PatchServerApi::refreshConfiguration(context.serverUrl, job);
    const store::Configuration configuration = store::Configuration::read(data);
    context.token = configuration.token;
    // A damaged style costs the live channel, never the start (the window's skin step says so too).
    try {
        context.liveChannel = store::Style::read(data).liveChannel();
    } catch (const std::exception& e) {
        context.liveChannel.clear();
        store::EventLog::note(e.what(), "vorn.style");
    }
    return configuration.splashPicture;
}

}  // namespace vorn::startup
