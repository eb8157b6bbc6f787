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
    startup::ReleaseState release = startup::ReleaseState::Current;  // the offered version judged
    bool tellReleaseMistake = false;  // an install that did not take: the player is told (once)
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
    bool offerDataPackage = false;    // the main archive is missing: offer the configuration's URL_DATA
    std::string offeredVersion = {};  // the version the indicator's updater installs
    std::string noticeKey = {};       // a message the player is shown once in a box, or empty
    std::string noticeSuffix = {};
    bool operator==(const ShowDecision&) const = default;
};

// Outside a test machine only a release newer than the launcher is offered, and never again one
// whose install left the launcher as it was (a forced one then stops the show with a message
// naming the server's mistake, instead of an install at every click).
ShowDecision decideShow(const ShowFindings& findings, const store::Configuration& configuration, bool sandbox);

}  // namespace vorn::actions
