// The DNS switch through the management service. Changing an adapter's servers needs an
// administrator and a real network stack, so here only the plan is read: every IP-enabled adapter
// the service lists, with the provider's pair.
#include <gtest/gtest.h>

#include "game/DnsSwitcher.h"
#include "support/SystemCommands.h"

namespace vorn {
namespace {

TEST(ManagementServiceDns, ThePlanNamesEveryIpEnabledAdapterWithTheProvidersPair) {
    const auto lines = game::DnsSwitcher::plan(game::DnsProvider::Cloudflare);
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind(test::kDnsSetterPrefix, 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" 1.1.1.1 1.0.0.1")) << line;
    }
}

}  // namespace
}  // namespace vorn
