#pragma once
// The preparation worker: readies the installation before the main window opens, and talks to
// the splash only through SplashSteps.
#include "startup/SplashSteps.h"
#include "startup/StartupContext.h"

namespace vorn::startup {

class PreparationWorker {
public:
    // The worker's body: every step in order, ending with steps.finish (success) or steps.error
    // (failure). Never raises.
    static void run(StartupContext& context, SplashSteps& steps);
};

}  // namespace vorn::startup
