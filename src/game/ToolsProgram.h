#pragma once
// The operator's tools program "vorn/vorntools", started only when it is the one the
// configuration names.

#include "common/Result.h"

namespace vorn::store {
struct Configuration;
}

namespace vorn::game {

// True when "vorn/vorntools" has exactly the fingerprint "HASH_TOOLS" of the configuration.
bool isToolsProgramTrusted(const store::Configuration& configuration);

// Why the tools button starts nothing: no "vorn/vorntools", or not the program the configuration
// names; empty when it may start.
Status toolsProgramRefusal(const store::Configuration& configuration);

}  // namespace vorn::game
