#pragma once
// A loopback patch server that answers every request of the preparation worker, with knobs for
// the cases the tests need.
#include <atomic>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace vorn::test {

// A zip archive holding one file.
std::string zipWith(const std::string& name, const std::string& content);
// A zip archive of the entries in order (names as given, duplicates kept).
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries);

class PrepServer {
public:
    PrepServer();
    // "METHOD PATH" of every request, in order.
    std::vector<std::string> paths();
    LoopbackServer server;
    std::string liveChannel = "streamer";
    std::string version;  // the launcher's own version unless changed
    std::string listFix = "[]";
    std::string failingFix;               // the fix number whose download breaks
    std::atomic<bool> breakStyle{false};  // the style's answer breaks off
};

}  // namespace vorn::test
