#include "actions/PlayChecks.h"

#include "game/OperatorPrograms.h"
#include "store/EventLog.h"
#include "store/MessageKeys.h"

namespace vorn::actions {

PlayDecision checkPlay(const std::string& securityHash, Environment& environment) {
    PlayDecision decision;
    decision.serverUrl = environment.readConfiguration().serverUrl;
    environment.refreshConfiguration(decision.serverUrl);
    decision.configuration = environment.readConfiguration();
    const store::Configuration& c = decision.configuration;
    const bool sandbox = environment.isSandboxMachine(c);
    environment.recoverInterruptedWork(c.mainArchive);
    if (!c.mainArchive.empty() && !environment.mainArchiveExists(c.mainArchive)) {
        decision.statusKey = store::msg::kDataMissing;
        return decision;
    }
    if (!sandbox && !environment.isMainArchiveAsRecorded(c.mainArchive)) {
        decision.statusKey = store::msg::kGameFilesModified;
        decision.statusSuffix = " (" + c.mainArchive + ")";
        return decision;
    }
    environment.deleteClientLibraries();
    if (securityHash != c.expectedSecurityHash && !sandbox && !environment.downloadSecurityModule(decision.serverUrl)) {
        store::EventLog::note("The security module could not be fetched", decision.serverUrl + "/get-os");
        decision.statusKey = store::msg::kProtectionNotVerified;
        return decision;
    }
    decision.runningClients = environment.countClients(c.gameProgram);
    decision.startClient = c.clientLimit() > decision.runningClients;
    if (!decision.startClient) {
        decision.statusKey = store::msg::kClientLimitReached;
        decision.statusSuffix = " (" + std::to_string(decision.runningClients) + ")";
        return decision;
    }
    // The program comes from the server's configuration: only one of the operator's files starts.
    auto program = game::operatorProgram(c.gameProgram);
    if (!program) {
        store::EventLog::note("Refused to start the game program", program.reason());
        decision.startClient = false;
        // A name the launcher would start but whose file is not there (an antivirus, a partial
        // install) is said so; any other name is refused as the server's.
        decision.statusKey = game::isMissingOperatorProgram(c.gameProgram) ? store::msg::kGameProgramMissing
                                                                           : store::msg::kProgramRefused;
        decision.statusSuffix = " (" + c.gameProgram + ")";
        return decision;
    }
    decision.program = program.value();
    return decision;
}

}  // namespace vorn::actions
