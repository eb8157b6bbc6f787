#pragma once
// The preparation worker: readies the installation before the main window opens. It reports its
// status steps through the work's context; the splash (or vorn-tool) shows them.
#include "common/JobContext.h"
#include "platform/Zip.h"
#include "startup/StartupContext.h"

namespace vorn::startup {

// The event of a status step: the step of the splash's bar it reaches (1 to 3; 0 leaves the bar).
struct PreparationStep {
    int barStep = 0;
};

// The event of a list fix's download progress: its percentage, -1 while the size is not known.
struct FixDownloadProgress {
    int percent = -1;
};

// What a list fix may unpack into the program folder (names, links, sizes, the launcher's own
// files): the rules the start unpacks every fix by, which `vorn-tool site check` reads fixes by.
platform::ZipRules listFixRules();

class PreparationWorker {
public:
    // The worker's body: every step in order. Each status step is a report of `job` with its text
    // and a PreparationStep; a list fix's download progress is a report with its text and a
    // FixDownloadProgress. A stop of `job` ends the request going. Raises the failure that ends the
    // preparation (its message is what the splash shows); returns once the installation is ready.
    static void run(StartupContext& context, const JobContext& job);
};

}  // namespace vorn::startup
