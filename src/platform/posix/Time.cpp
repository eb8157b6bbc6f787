/*
 * Converts to local time with localtime_r, which fills the caller's struct instead of a shared
 * static one.
 */
#include "platform/Time.h"

namespace vorn::platform {

void localTime(std::time_t moment, std::tm& out) { ::localtime_r(&moment, &out); }

}  // namespace vorn::platform
