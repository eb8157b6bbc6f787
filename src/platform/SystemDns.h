#pragma once
// The machine's DNS settings: the servers every network adapter asks, and the resolver's cache.
// On Windows the management service (WMI) sets them on every IP-enabled adapter; elsewhere the
// resolver control (resolvectl) on every interface that is up, not loopback and holds an address,
// through the command runner.
#include <array>
#include <string>
#include <vector>

namespace vorn::platform {

// Sets `servers` (primary first) on every adapter and returns one line per adapter saying what
// it set ("resolvectl dns eth0 1.1.1.1 1.0.0.1", "SetDNSServerSearchOrder <adapter> 1.1.1.1
// 1.0.0.1"). With `apply` false nothing is changed, only said. An adapter that refuses is not
// reported; raises when the service that sets them cannot be reached at all.
std::vector<std::string> setDnsServers(const std::array<std::string, 2>& servers, bool apply);

// Starts the system's DNS cache flush through the command runner ("ipconfig /flushdns" on
// Windows, "resolvectl flush-caches" elsewhere), without waiting.
void flushDnsCache();

}  // namespace vorn::platform
