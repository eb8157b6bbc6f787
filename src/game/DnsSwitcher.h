#pragma once
// Switches the machine's DNS servers to a public provider (the start-up's fall-back when the
// remote configuration cannot be fetched).
#include <array>
#include <string>

namespace vorn::game {

enum class DnsProvider { Google = 0, Cloudflare = 1 };

// The provider's two servers, primary first; raises "Provedor de DNS desconhecido." for any
// other value.
std::array<std::string, 2> dnsServers(DnsProvider provider);

class DnsSwitcher {
public:
    // Sets the provider's servers on every interface that is up, not loopback and holds an
    // address ("resolvectl dns IFACE PRIMARY SECONDARY"). An interface that refuses is not
    // reported; raises when the resolver service cannot be reached at all.
    static void switchTo(DnsProvider provider);
};

// Starts the system's DNS cache flush, without waiting; errors are ignored.
void flushDnsCache();

}  // namespace vorn::game
