#include "platform/ProgramVersion.h"

namespace vorn::platform {

std::string programVersion() { return buildVersion(); }

const char* releaseSystem() { return "linux"; }

}  // namespace vorn::platform
