/*
 * Checks that an unknown DNS provider is refused with an error before a command runs, using a
 * recording runner.
 */
#include <gtest/gtest.h>

#include "common/Error.h"
#include "game/DnsFixture.h"
#include "game/DnsSwitcher.h"

namespace vorn {
namespace {

using DnsTest = test::DnsFixture;

TEST_F(DnsTest, UnknownProvider) {
    EXPECT_EQ(game::dnsServers(game::DnsProvider::Google)[0], "8.8.8.8");
    auto r = record();
    // One interface is listed, so an empty record comes from the refusal and not from having
    // nothing to change.
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    try {
        game::DnsSwitcher::switchTo(static_cast<game::DnsProvider>(2));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Provedor de DNS desconhecido.");
    }
    EXPECT_TRUE(r->lines().empty()) << "no interface touched";
}

}  // namespace
}  // namespace vorn
