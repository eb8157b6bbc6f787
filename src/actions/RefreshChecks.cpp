#include "actions/RefreshChecks.h"

#include <filesystem>

#include "platform/Paths.h"
#include "store/MessageKeys.h"

namespace vorn::actions {

RefreshDecision checkRefresh(Environment& environment) {
    RefreshDecision decision;
    const store::Configuration configuration = environment.readConfiguration();
    // The client is known by its program's file name, wherever the configuration puts it.
    const std::string program = platform::pathText(platform::pathFromText(configuration.gameProgram).filename());
    if (!program.empty() && environment.countClients(program) > 0) {
        decision.closeClientsFirst = true;
        return decision;
    }
    environment.recoverInterruptedWork(configuration.mainArchive);
    if (!environment.isSandboxMachine(configuration) &&
        !environment.isMainArchiveAsRecorded(configuration.mainArchive)) {
        decision.statusKey = store::msg::kGameFilesModified;
        decision.statusSuffix = " (" + configuration.mainArchive + ")";
        return decision;
    }
    decision.startUpdateRun = true;
    return decision;
}

}  // namespace vorn::actions
