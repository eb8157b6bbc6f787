/*
 * Sets two DNS servers on each active network interface through resolvectl, and flushes the
 * resolver's cache.
 */
#include "platform/SystemDns.h"

#include "common/Error.h"
#include "platform/CommandRunner.h"

namespace vorn::platform {

std::vector<std::string> setDnsServers(const std::array<std::string, 2>& servers, bool apply) {
    std::vector<std::string> lines;
    for (const auto& iface : activeNetworkInterfaces()) {
        const std::vector<std::string> command = {"resolvectl", "dns", iface, servers[0], servers[1]};
        lines.push_back("resolvectl dns " + iface + " " + servers[0] + " " + servers[1]);
        // Without apply the commands are only listed, which gives a preview. A throw midway leaves
        // the earlier interfaces already changed.
        if (!apply) continue;
        std::string error;
        if (commandRunner().run(command, &error) < 0)
            throw Error("The resolver service cannot be reached: resolvectl: " + error);
    }
    return lines;
}

void flushDnsCache() { commandRunner().start({"resolvectl", "flush-caches"}); }

}  // namespace vorn::platform
