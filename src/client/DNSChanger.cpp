/*
 * Points each active network interface at the two addresses of the chosen public DNS service by
 * running resolvectl once per interface.
 */
#include "client/DNSChanger.h"

#include "common/Error.h"
#include "platform/CommandRunner.h"

namespace vorn {

std::array<std::string, 2> GetDNSServers(TDNSProvider Provider) {
    switch (Provider) {
        case TDNSProvider::dpGoogle: return {"8.8.8.8", "8.8.4.4"};
        case TDNSProvider::dpCloudflare: return {"1.1.1.1", "1.0.0.1"};
    }
    throw Error("Provedor de DNS desconhecido.");
}

void TDNSManager::SetDNS(TDNSProvider Provider) {
    const auto servers = GetDNSServers(Provider);  // an invalid provider fails before any interface is touched
    for (const auto& iface : platform::ActiveNetworkInterfaces()) {
        std::string error;
        const int status = platform::Commands().Run({"resolvectl", "dns", iface, servers[0], servers[1]}, &error);
        // Ends the loop at the first negative status; interfaces handled earlier keep their new
        // servers.
        if (status < 0) throw Error("The resolver service cannot be reached: resolvectl: " + error);
    }
}

}  // namespace vorn
