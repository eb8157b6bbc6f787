#pragma once
// The program's own version: on Windows read from the running program's version resource (as
// the launcher has always reported it), elsewhere the version the build set.
#include <string>

namespace vorn::platform {

// "major.minor.patch.tweak".
std::string programVersion();

// The version the build set (the project's version), which the Windows resources carry too.
std::string buildVersion();

}  // namespace vorn::platform
