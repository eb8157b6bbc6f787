#pragma once
// What the operating system's half of CommandRunner gives the portable half.
#include <string>
#include <vector>

namespace vorn::platform::detail {

// The system's network interfaces that are up, not loopback and hold an address.
std::vector<std::string> systemNetworkInterfaces();

}  // namespace vorn::platform::detail
