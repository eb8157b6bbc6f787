#pragma once
// The steps through which the preparation reaches the splash window, so the preparation runs
// without windows as well.
#include <string>

#include "startup/StartupContext.h"

namespace vorn::startup {

// Called on the preparation's worker, in order; the splash turns them into reports of the
// preparation's job, and the job's end (after finish or error) reaches the splash on the UI thread.
class SplashSteps {
public:
    virtual ~SplashSteps() = default;
    // A status text; barStep 1..3 moves the bar to that step, 0 leaves it.
    virtual void status(const std::string& text, int barStep) = 0;
    virtual void downloadProgress(int status) = 0;
    virtual void error(const std::string& message) = 0;
    virtual void finish(StartupContext& context) = 0;
};

}  // namespace vorn::startup
