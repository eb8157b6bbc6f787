#pragma once
// Fetching the operator's configuration before the splash goes on.
#include <string>

#include "common/JobContext.h"
#include "startup/StartupContext.h"

namespace vorn::startup {

// One attempt of the configuration fetch: reads "URL_BASE", asks the server for a newer
// "config.json" (replacing the file when one comes), then reads "Token" and the style's
// "CHANNEL_TWITCH". Returns the configuration's "IMAGE_SPLASH". Raises when the attempt fails (also
// when `job` is stopped or its deadline passes).
std::string fetchRemoteConfiguration(StartupContext& context, const JobContext& job = {});

}  // namespace vorn::startup
