// The DNS switch through the resolver control, one command per interface.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "game/DnsFixture.h"
#include "game/DnsSwitcher.h"

namespace vorn {
namespace {

using ResolverDnsTest = test::DnsFixture;

// Two providers times two interfaces give four commands. Each switch finishes its interfaces in
// listed order, with the primary server before the secondary, and the second switch simply runs
// again over the same list.
TEST_F(ResolverDnsTest, EveryActiveInterfaceGetsTheProvidersPair) {
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0", "wlan0"}; });
    game::DnsSwitcher::switchTo(game::DnsProvider::Cloudflare);
    game::DnsSwitcher::switchTo(game::DnsProvider::Google);
    EXPECT_EQ(r->lines(), (std::vector<std::string>{
                              "resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                              "resolvectl dns eth0 8.8.8.8 8.8.4.4", "resolvectl dns wlan0 8.8.8.8 8.8.4.4"}));
}

TEST_F(ResolverDnsTest, NoInterfaceMeansNoCommand) {
    auto r = record();
    // An empty list is a normal result and not an error, so the switch ends without a command.
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    EXPECT_NO_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Cloudflare));
    EXPECT_TRUE(r->lines().empty());
}

TEST_F(ResolverDnsTest, RefusalsAreSilentButAMissingServiceRaises) {
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    // Status 1 stands for a command that ran and refused, which the switch ignores. Status -1
    // below stands for one that could not be run, and that becomes an Error.
    record(1);
    EXPECT_NO_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Google));
    record(-1);
    EXPECT_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Google), Error);
}

}  // namespace
}  // namespace vorn
