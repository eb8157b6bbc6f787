/*
 * Maps a provider to its two server addresses and passes them to the platform layer; the flag
 * there is true to apply and false to plan, so both use the same addresses.
 */
#include "game/DnsSwitcher.h"

#include "common/Error.h"
#include "platform/SystemDns.h"

namespace vorn::game {

std::array<std::string, 2> dnsServers(DnsProvider provider) {
    switch (provider) {
        case DnsProvider::Google: return {"8.8.8.8", "8.8.4.4"};
        case DnsProvider::Cloudflare: return {"1.1.1.1", "1.0.0.1"};
    }
    // Reached by a number cast to the enum that matches neither constant.
    throw Error("Provedor de DNS desconhecido.");
}

void DnsSwitcher::switchTo(DnsProvider provider) {
    // An invalid provider fails before any adapter is touched.
    platform::setDnsServers(dnsServers(provider), true);
}

std::vector<std::string> DnsSwitcher::plan(DnsProvider provider) {
    return platform::setDnsServers(dnsServers(provider), false);
}

void flushDnsCache() {
    try {
        platform::flushDnsCache();
    } catch (...) {
    }
}

}  // namespace vorn::game
