#include "actions/ShowChecks.h"

#include "common/Text.h"
#include "store/MessageKeys.h"

namespace vorn::actions {

ShowFindings runShowChecks(const std::string& serverUrl, const store::Configuration& configuration, bool sandbox,
                           Environment& environment) {
    ShowFindings found;
    if (!sandbox && environment.serverStatus(serverUrl) == "off") {
        found.stop = ShowFindings::Stop::ServerOff;
        return found;
    }
    environment.recoverInterruptedWork(configuration.mainArchive);
    if (!configuration.mainArchive.empty() && !environment.mainArchiveExists(configuration.mainArchive)) {
        found.stop = ShowFindings::Stop::ArchiveMissing;
        return found;
    }
    if (!sandbox && !environment.isMainArchiveAsRecorded(configuration.mainArchive)) {
        found.stop = ShowFindings::Stop::ArchiveChanged;
        return found;
    }
    found.version = environment.lastVersion(serverUrl);
    found.runningClients = configuration.gameProgram.empty() ? 0 : environment.countClients(configuration.gameProgram);
    return found;
}

ShowDecision decideShow(const ShowFindings& found, const store::Configuration& configuration, bool sandbox,
                        const std::string& ownVersion) {
    ShowDecision decision;
    if (found.stop == ShowFindings::Stop::ServerOff) {
        decision.statusKey = store::msg::kServerOffline;
        return decision;
    }
    if (found.stop == ShowFindings::Stop::ArchiveMissing) {
        // The data package the configuration names brings the archive back: it is offered.
        decision.statusKey = store::msg::kDataMissing;
        decision.offerDataPackage = !configuration.dataPackageUrl.empty();
        return decision;
    }
    if (found.stop == ShowFindings::Stop::ArchiveChanged) {
        decision.statusKey = store::msg::kGameFilesModified;
        decision.statusSuffix = " (" + configuration.mainArchive + ")";
        return decision;
    }
    // A newer launcher is offered; a forced one stops the show until it is installed.
    if (!sandbox && found.version.version != ownVersion) {
        decision.offerNewVersion = true;
        if (trimControl(found.version.forceUpdate) == "-1") {
            decision.statusKey = store::msg::kLauncherUpdateRequired;
            return decision;
        }
    }
    // Clients running: no update under their feet.
    if (found.runningClients > 0) {
        decision.statusKey = store::msg::kGameAlreadyRunning;
        decision.statusSuffix = " (" + std::to_string(found.runningClients) + ")";
        return decision;
    }
    decision.startUpdateRun = true;
    return decision;
}

}  // namespace vorn::actions
