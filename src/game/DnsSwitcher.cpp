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

bool hostNeedsDns(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::string rest = url.substr(start);
    if (rest.starts_with("[")) return false;  // an IPv6 address
    const std::string host = rest.substr(0, rest.find_first_of(":/?#"));
    if (host.empty()) return true;  // no address known yet: nothing says the DNS cannot help
    // Four dot-separated numbers: an IPv4 address.
    int parts = 1;
    for (char c : host) {
        if (c == '.')
            ++parts;
        else if (c < '0' || c > '9')
            return true;
    }
    return parts != 4;
}

}  // namespace vorn::game
