#include "platform/ProgramVersion.h"

#include <cstdio>

#include "BuildConfig.h"

namespace vorn::platform {

std::string buildVersion() {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%d.%d.%d.%d", VORN_BUILD_VERSION_MAJOR, VORN_BUILD_VERSION_MINOR,
                  VORN_BUILD_VERSION_PATCH, VORN_BUILD_VERSION_TWEAK);
    return buf;
}

}  // namespace vorn::platform
