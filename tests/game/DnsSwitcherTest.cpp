/*
 * Checks which addresses depend on name lookup, and that a switch to an unknown provider stops
 * before it runs a command. A recorder and a made-up interface list take the system's place, and
 * the fixture removes both after the test.
 */
#include <gtest/gtest.h>

#include "common/Error.h"
#include "game/DnsFixture.h"
#include "game/DnsSwitcher.h"

namespace vorn {
namespace {

using DnsTest = test::DnsFixture;

// Another DNS provider can only help reach a server named by a host name.
TEST(DnsSwitch, OnlyAHostNameIsWorthASwitch) {
    const struct {
        const char* url;
        bool needsDns;
    } cases[] = {{"http://patch.example.org", true},
                 {"https://patch.example.org:8443/x", true},
                 {"http://127.0.0.1:8080", false},
                 {"http://10.1.2.3", false},
                 {"http://[::1]:7000", false},
                 {"http://1.2.3.4.example", true},
                 {"", true}};
    for (const auto& c : cases) EXPECT_EQ(game::hostNeedsDns(c.url), c.needsDns) << c.url;
}

TEST_F(DnsTest, UnknownProvider) {
    EXPECT_EQ(game::dnsServers(game::DnsProvider::Google)[0], "8.8.8.8");
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    try {
        // With eth0 on offer the switch has something to change, so an empty recording means the
        // provider was refused first.
        game::DnsSwitcher::switchTo(static_cast<game::DnsProvider>(2));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Provedor de DNS desconhecido.");
    }
    EXPECT_TRUE(r->lines().empty()) << "no interface touched";
}

}  // namespace
}  // namespace vorn
