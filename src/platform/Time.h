#pragma once
// The local clock time of a moment, as the C library tells it on every system.
#include <ctime>

namespace vorn::platform {

void localTime(std::time_t moment, std::tm& out);

}  // namespace vorn::platform
