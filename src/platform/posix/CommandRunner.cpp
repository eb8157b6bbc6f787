/*
 * Supplies the system-dependent parts of the command runner: the names of the usable network
 * interfaces, and opening a target through xdg-open.
 */
#include "platform/CommandRunner.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <set>

#include "platform/CommandRunnerInternal.h"

namespace vorn::platform {

std::vector<std::string> detail::systemNetworkInterfaces() {
    std::vector<std::string> names;
    std::set<std::string> seen;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return names;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address can appear with a null ifa_addr.
        if (!i->ifa_addr || !i->ifa_name) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        // The list has one item per address, so an eth0 with IPv4 and IPv6 comes twice but is
        // named once.
        if (seen.insert(i->ifa_name).second) names.push_back(i->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

// The desktop's opener takes the target alone.
bool SystemCommandRunner::shellOpen(const std::string& target, const std::string&, const std::filesystem::path& folder,
                                    const std::string&) {
    return start({"xdg-open", target}, folder);
}

}  // namespace vorn::platform
