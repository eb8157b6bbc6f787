#pragma once
// What the main window does when an update run has ended, decided without a window: a show's run
// gives Play and the manual check back and may offer the data package (the client's "data.grf" is
// missing and the configuration names one) or else the advertisement; the manual check's run only
// stores the hash the server gave after it.
#include <string>

#include "store/Configuration.h"

namespace vorn::actions {

// Which update run: the one of a show, or the manual check of the refresh button.
enum class RunKind { Show, Manual };

struct RunCompletion {
    enum class Offer { None, DataPackage, Advertisement };
    bool enableButtons = false;  // Play and the refresh button come back
    Offer offer = Offer::None;
    bool operator==(const RunCompletion&) const = default;
};

// `configuration`: the settings the run started with; `dataArchivePresent`: the client's
// "data.grf" is in the program folder now.
RunCompletion completeRun(RunKind kind, const store::Configuration& configuration, bool dataArchivePresent);

// Stores the hash the server gave after a run ("vorn/vorn.os"). Raises IoError.
void recordLastHash(const std::string& hash);

}  // namespace vorn::actions
