#pragma once
// What the splash and the preparation worker share.
#include <string>

namespace vorn::startup {

struct StartupContext {
    std::string serverUrl;
    std::string token;
    std::string liveChannel;
    bool liveOnline = false;
    std::string securityHash;
    std::string expectedSecurityHash;
};

}  // namespace vorn::startup
