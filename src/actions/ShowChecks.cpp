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
    if (!sandbox) {
        found.release = environment.reviewRelease(found.version.version);
        if (found.release == startup::ReleaseState::DidNotInstall)
            found.tellReleaseMistake = environment.takeReleaseMistakeNotice();
    }
    found.runningClients = configuration.gameProgram.empty() ? 0 : environment.countClients(configuration.gameProgram);
    return found;
}

ShowDecision decideShow(const ShowFindings& found, const store::Configuration& configuration, bool sandbox) {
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
    const bool forced = trimControl(found.version.forceUpdate) == "-1";
    if (!sandbox && found.release == startup::ReleaseState::Newer) {
        decision.offerNewVersion = true;
        decision.offeredVersion = found.version.version;
        if (forced) {
            decision.statusKey = store::msg::kLauncherUpdateRequired;
            return decision;
        }
    }
    // A release that did not install is never offered again: forced, the player learns that the
    // server's release is at fault; otherwise they are told once and play on.
    if (!sandbox && found.release == startup::ReleaseState::DidNotInstall) {
        if (forced) {
            decision.statusKey = store::msg::kReleaseDoesNotInstall;
            decision.statusSuffix = " (" + found.version.version + ")";
            return decision;
        }
        if (found.tellReleaseMistake) {
            decision.noticeKey = store::msg::kReleaseDidNotInstall;
            decision.noticeSuffix = " (" + found.version.version + ")";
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
