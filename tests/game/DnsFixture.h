#pragma once
// Records the commands a DNS switch would run instead of running them.

#include <gtest/gtest.h>

#include <memory>

#include "platform/CommandRunner.h"

namespace vorn::test {

class DnsFixture : public ::testing::Test {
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

}  // namespace vorn::test
