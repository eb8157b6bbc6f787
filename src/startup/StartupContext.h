#pragma once
// What the splash and the preparation worker share.
#include <string>

namespace vorn {

class Downloader;

struct StartupContext {
    std::string serverUrl;
    std::string token;
    std::string liveChannel;
    bool liveOnline = false;
    std::string securityHash;
    std::string expectedSecurityHash;
    std::string pendingFixUrl;
    Downloader* downloader = nullptr;
};

}  // namespace vorn
