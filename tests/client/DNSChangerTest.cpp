/*
 * Checks how the choice of a DNS provider becomes resolvectl commands, one per active network
 * interface. The interface list and the command runner are both replaced, so the machine's own
 * settings are not touched. The recorder's status plays the outcome of each command.
 */
#include <gtest/gtest.h>

#include "client/DNSChanger.h"
#include "common/Error.h"
#include "platform/CommandRunner.h"

namespace vorn {
namespace {

class DnsTest : public ::testing::Test {
protected:
    // Both replacements are process-wide and must not reach the next test.
    void TearDown() override {
        platform::SetCommandRunner(nullptr);
        platform::SetNetworkInterfaceSource(nullptr);
    }
    // A second call installs a new recorder in place of the first, which is how one test tries two
    // outcomes.
    std::shared_ptr<platform::RecordingCommandRunner> Record(int status = 0) {
        auto r = std::make_shared<platform::RecordingCommandRunner>(status);
        platform::SetCommandRunner(r);
        return r;
    }
};

TEST_F(DnsTest, EveryActiveInterfaceGetsTheProvidersPair) {
    auto r = Record();
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{"eth0", "wlan0"}; });
    TDNSManager::SetDNS(TDNSProvider::dpCloudflare);
    TDNSManager::SetDNS(TDNSProvider::dpGoogle);
    EXPECT_EQ(r->Lines(), (std::vector<std::string>{"resolvectl dns eth0 1.1.1.1 1.0.0.1", "resolvectl dns wlan0 1.1.1.1 1.0.0.1",
                                                    "resolvectl dns eth0 8.8.8.8 8.8.4.4", "resolvectl dns wlan0 8.8.8.8 8.8.4.4"}));
}

TEST_F(DnsTest, NoInterfaceMeansNoCommand) {
    auto r = Record();
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{}; });
    EXPECT_NO_THROW(TDNSManager::SetDNS(TDNSProvider::dpCloudflare));
    EXPECT_TRUE(r->Lines().empty());
}

TEST_F(DnsTest, RefusalsAreSilentButAMissingServiceRaises) {
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    // Status 1 means the command ran and refused, which is swallowed; -1 means it could not be
    // run, which raises.
    Record(1);
    EXPECT_NO_THROW(TDNSManager::SetDNS(TDNSProvider::dpGoogle));
    Record(-1);
    EXPECT_THROW(TDNSManager::SetDNS(TDNSProvider::dpGoogle), Error);
}

TEST_F(DnsTest, UnknownProvider) {
    EXPECT_EQ(GetDNSServers(TDNSProvider::dpGoogle)[0], "8.8.8.8");
    auto r = Record();
    platform::SetNetworkInterfaceSource([] { return std::vector<std::string>{"eth0"}; });
    try {
        // The value 2 names neither provider. It has to be rejected before the first command is
        // issued.
        TDNSManager::SetDNS(static_cast<TDNSProvider>(2));
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Provedor de DNS desconhecido.");
    }
    EXPECT_TRUE(r->Lines().empty()) << "no interface touched";
}

}  // namespace
}  // namespace vorn
