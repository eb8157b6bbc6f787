#pragma once
// What the splash and the preparation worker share.
#include <string>

namespace vorn::net {
class Downloader;
}

namespace vorn::startup {

struct StartupContext {
    std::string serverUrl;
    std::string token;
    std::string liveChannel;
    bool liveOnline = false;
    std::string securityHash;
    std::string expectedSecurityHash;
    std::string pendingFixUrl;
    net::Downloader* downloader = nullptr;
};

}  // namespace vorn::startup
