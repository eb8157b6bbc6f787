#include <gtest/gtest.h>

#include "game/DnsSwitcher.h"
#include "common/Error.h"
#include "platform/CommandRunner.h"

namespace vorn {
namespace {

class DnsTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::setCommandRunner(nullptr);
        platform::setNetworkInterfaceSource(nullptr);
    }
    std::shared_ptr<platform::RecordingCommandRunner> record(int status = 0) {
        auto r = std::make_shared<platform::RecordingCommandRunner>(status);
        platform::setCommandRunner(r);
        return r;
    }
};

TEST_F(DnsTest, EveryActiveInterfaceGetsTheProvidersPair) {
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0", "wlan0"}; });
    game::DnsSwitcher::switchTo(game::DnsProvider::Cloudflare);
    game::DnsSwitcher::switchTo(game::DnsProvider::Google);
    EXPECT_EQ(r->lines(), (std::vector<std::string>{"resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                                                    "resolvectl dns eth0 8.8.8.8 8.8.4.4", "resolvectl dns wlan0 8.8.8.8 8.8.4.4"}));
}

TEST_F(DnsTest, NoInterfaceMeansNoCommand) {
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    EXPECT_NO_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Cloudflare));
    EXPECT_TRUE(r->lines().empty());
}

TEST_F(DnsTest, RefusalsAreSilentButAMissingServiceRaises) {
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    record(1);
    EXPECT_NO_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Google));
    record(-1);
    EXPECT_THROW(game::DnsSwitcher::switchTo(game::DnsProvider::Google), Error);
}

TEST_F(DnsTest, UnknownProvider) {
    EXPECT_EQ(game::dnsServers(game::DnsProvider::Google)[0], "8.8.8.8");
    auto r = record();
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
