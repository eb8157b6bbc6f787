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
    DnsSwitcher::switchTo(DnsProvider::Cloudflare);
    DnsSwitcher::switchTo(DnsProvider::Google);
    EXPECT_EQ(r->lines(), (std::vector<std::string>{"resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                                                    "resolvectl dns eth0 8.8.8.8 8.8.4.4", "resolvectl dns wlan0 8.8.8.8 8.8.4.4"}));
}

TEST_F(DnsTest, NoInterfaceMeansNoCommand) {
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    EXPECT_NO_THROW(DnsSwitcher::switchTo(DnsProvider::Cloudflare));
    EXPECT_TRUE(r->lines().empty());
}

TEST_F(DnsTest, RefusalsAreSilentButAMissingServiceRaises) {
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    record(1);
    EXPECT_NO_THROW(DnsSwitcher::switchTo(DnsProvider::Google));
    record(-1);
    EXPECT_THROW(DnsSwitcher::switchTo(DnsProvider::Google), Error);
}

TEST_F(DnsTest, UnknownProvider) {
    EXPECT_EQ(dnsServers(DnsProvider::Google)[0], "8.8.8.8");
    auto r = record();
    platform::setNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    try {
        DnsSwitcher::switchTo(static_cast<DnsProvider>(2));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Provedor de DNS desconhecido.");
    }
    EXPECT_TRUE(r->lines().empty()) << "no interface touched";
}

}  // namespace
}  // namespace vorn
