#include "game/DnsSwitcher.h"

#include "common/Error.h"
#include "platform/CommandRunner.h"

namespace vorn::game {

std::array<std::string, 2> dnsServers(DnsProvider provider) {
    switch (provider) {
        case DnsProvider::Google: return {"8.8.8.8", "8.8.4.4"};
        case DnsProvider::Cloudflare: return {"1.1.1.1", "1.0.0.1"};
    }
    throw Error("Provedor de DNS desconhecido.");
}

void DnsSwitcher::switchTo(DnsProvider provider) {
    const auto servers = dnsServers(provider);  // an invalid provider fails before any interface is touched
    for (const auto& iface : platform::activeNetworkInterfaces()) {
        std::string error;
        const int status = platform::commandRunner().run({"resolvectl", "dns", iface, servers[0], servers[1]}, &error);
        if (status < 0) throw Error("The resolver service cannot be reached: resolvectl: " + error);
    }
}

void flushDnsCache() {
    try {
        platform::commandRunner().start({"resolvectl", "flush-caches"});
    } catch (...) {
    }
}

}  // namespace vorn::game
