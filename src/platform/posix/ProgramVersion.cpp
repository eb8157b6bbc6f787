/*
 * Passes on the string from buildVersion, without consulting the system.
 */
#include "platform/ProgramVersion.h"

namespace vorn::platform {

std::string programVersion() { return buildVersion(); }

}  // namespace vorn::platform
