/*
 * Runs the checks behind a Play click against an abstract environment and returns one decision;
 * the live methods pass the same questions on to the store, game, update and api code. The
 * configuration is read twice: the first copy gives the server address, the second, taken after
 * the refresh, feeds the later checks. A failed check returns early with a message key, which
 * leaves startClient false and the clients uncounted.
 */
#include "actions/PlayChecks.h"

#include "api/PatchServerApi.h"
#include "game/GameClient.h"
#include "game/Processes.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/Fingerprint.h"
#include "store/MessageKeys.h"
#include "store/SandboxList.h"
#include "update/UpdateRun.h"

namespace vorn::actions {

PlayDecision checkPlay(const std::string& securityHash, PlayEnvironment& environment) {
    PlayDecision decision;
    decision.serverUrl = environment.readConfiguration().serverUrl;
    environment.refreshConfiguration(decision.serverUrl);
    decision.configuration = environment.readConfiguration();
    const store::Configuration& c = decision.configuration;
    const bool sandbox = environment.isSandboxMachine(c);
    // Repair comes before the archive check, so that an update broken off halfway is not taken for
    // a modified installation.
    environment.recoverInterruptedWork();
    if (!sandbox && !environment.isMainArchiveAsRecorded(c.mainArchive)) {
        decision.statusKey = store::msg::kGameFilesModified;
        decision.statusSuffix = " (" + c.mainArchive + ")";
        return decision;
    }
    environment.deleteClientLibraries();
    // The download is the last operand, so a matching fingerprint or a sandbox machine costs no
    // request.
    if (securityHash != c.expectedSecurityHash && !sandbox && !environment.downloadSecurityModule(decision.serverUrl)) {
        decision.statusKey = store::msg::kProtectionNotVerified;
        return decision;
    }
    decision.runningClients = environment.countClients(c.gameProgram);
    // With a limit of 2, one running client allows another (2 > 1) and two do not (2 > 2). The
    // status key stays empty either way, so a full limit shows in startClient and runningClients
    // alone.
    decision.startClient = c.clientLimit() > decision.runningClients;
    return decision;
}

store::Configuration LivePlayEnvironment::readConfiguration() { return store::Configuration::read(); }

void LivePlayEnvironment::refreshConfiguration(const std::string& serverUrl) {
    const std::filesystem::path file = platform::dataFolder() / "config.json";
    // An empty answer means there is nothing newer to store, and config.json stays as it is.
    const std::string fresh = api::PatchServerApi::fetchConfig(serverUrl, store::fileFingerprint(file));
    if (!fresh.empty()) platform::writeFileAtomic(file, fresh);
}

bool LivePlayEnvironment::isSandboxMachine(const store::Configuration& configuration) {
    return store::isSandboxMachine(configuration);
}

void LivePlayEnvironment::recoverInterruptedWork() { update::UpdateRun::recoverInterruptedWorkWhenIdle(); }

bool LivePlayEnvironment::isMainArchiveAsRecorded(const std::string& name) {
    return store::isMainArchiveAsRecorded(name);
}

void LivePlayEnvironment::deleteClientLibraries() { game::deleteClientLibraries(); }

bool LivePlayEnvironment::downloadSecurityModule(const std::string& serverUrl) {
    return api::PatchServerApi::downloadSecurityModule(serverUrl);
}

int LivePlayEnvironment::countClients(const std::string& program) { return game::countProcesses(program); }

}  // namespace vorn::actions
