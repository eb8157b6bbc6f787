#pragma once
// The program's own version, set by the build.
#include <string>

namespace vorn {

// "major.minor.patch.tweak".
std::string programVersion();

}  // namespace vorn
