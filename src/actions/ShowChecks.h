#pragma once
// What the main window does each time it is shown, decided without a window: the checks of the
// server, the installation, the launcher's version and the running clients, in their order, and
// the decision the window then displays (a status text, the new-version indicator, an update run).
#include <string>

#include "actions/Environment.h"
#include "api/PatchServerApi.h"
#include "store/Configuration.h"

namespace vorn::actions {

// What the checks found, in their order; the first stop ends them.
struct ShowFindings {
    enum class Stop { None, ServerOff, ArchiveMissing, ArchiveChanged } stop = Stop::None;
    api::LauncherVersion version;
    int runningClients = 0;
};

// Runs the checks (on a worker: they ask the server at `serverUrl`). A test machine (`sandbox`)
// skips the server's status and the main archive's record.
ShowFindings runShowChecks(const std::string& serverUrl, const store::Configuration& configuration, bool sandbox,
                           Environment& environment);

// What the window shows after the checks.
struct ShowDecision {
    std::string statusKey;         // a message key whose text becomes the status line, or empty
    std::string statusSuffix;      // appended to that text
    bool offerNewVersion = false;  // show the new-version indicator and disable the manual check
    bool startUpdateRun = false;
    bool offerDataPackage = false;  // the main archive is missing: offer the configuration's URL_DATA
    bool operator==(const ShowDecision&) const = default;
};

ShowDecision decideShow(const ShowFindings& findings, const store::Configuration& configuration, bool sandbox,
                        const std::string& ownVersion);

}  // namespace vorn::actions
