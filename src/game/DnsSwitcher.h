#pragma once
// Switches the machine's DNS servers to a public provider (the start-up's fall-back when the
// remote configuration cannot be fetched).
#include <array>
#include <string>
#include <vector>

namespace vorn::game {

enum class DnsProvider { Google = 0, Cloudflare = 1 };

// The provider's two servers, primary first; raises "Provedor de DNS desconhecido." for any
// other value.
std::array<std::string, 2> dnsServers(DnsProvider provider);

class DnsSwitcher {
public:
    // Sets the provider's servers on every network adapter (see platform/SystemDns). An adapter
    // that refuses is not reported; raises when the service cannot be reached at all.
    static void switchTo(DnsProvider provider);
    // What switchTo would set, one line per adapter, changing nothing.
    static std::vector<std::string> plan(DnsProvider provider);
};

// Starts the system's DNS cache flush, without waiting; errors are ignored.
void flushDnsCache();

// True when the server address `url` names its host by a name the system's DNS resolves (not an
// IPv4 or IPv6 address written out), or names none yet: only then can another DNS provider help.
bool hostNeedsDns(const std::string& url);

}  // namespace vorn::game
