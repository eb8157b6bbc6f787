#pragma once
// What the refresh button (the manual update check) decides, without a window: no update under
// the feet of a running client, no update over a main archive that is not the recorded one, and
// otherwise a manual update run.
#include <string>

#include "actions/Environment.h"

namespace vorn::actions {

struct RefreshDecision {
    bool closeClientsFirst = false;  // clients run: a notice asks the player to close them first
    std::string statusKey;           // a stop shown in the status line, or empty
    std::string statusSuffix;
    bool startUpdateRun = false;
    bool operator==(const RefreshDecision&) const = default;
};

// The checks in their order (on a worker: the archive's fingerprint reads the whole archive).
RefreshDecision checkRefresh(Environment& environment);

}  // namespace vorn::actions
