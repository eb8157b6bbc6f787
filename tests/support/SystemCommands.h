#pragma once
// What the platform layer asks of the system for DNS, as a test expects to see it.
#include <string>

namespace vorn::test {

// The command that flushes the DNS cache, and how a line of the DNS switch's plan begins.
extern const std::string kFlushDnsCommand;
extern const std::string kDnsSetterPrefix;

}  // namespace vorn::test
