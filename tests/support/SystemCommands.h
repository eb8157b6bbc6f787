#pragma once
// What the platform layer asks of the system (DNS, the desktop's opener), as a test expects to see it.
#include <string>

namespace vorn::test {

// The command that flushes the DNS cache, and how a line of the DNS switch's plan begins.
extern const std::string kFlushDnsCommand;
extern const std::string kDnsSetterPrefix;
// How a recorded hand-over to the desktop's opener begins (followed by the address or path).
extern const std::string kOpenerPrefix;

}  // namespace vorn::test
