#pragma once
// `vorn-tool site check`: everything in a site that launchers would refuse or miss, found before a
// player does, each with what mends it.
#include "Commands.h"

namespace vorn::tool {

// site check SITE [--public-key KEY]
int checkSite(const Args& args);

}  // namespace vorn::tool
