#include "actions/Environment.h"

#include <filesystem>

#include "game/GameClient.h"
#include "game/Processes.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProgramVersion.h"
#include "store/Fingerprint.h"
#include "store/SandboxList.h"
#include "update/UpdateRun.h"

namespace vorn::actions {

store::Configuration LiveEnvironment::readConfiguration() { return store::Configuration::read(); }

void LiveEnvironment::refreshConfiguration(const std::string& serverUrl) {
    api::PatchServerApi::refreshConfiguration(serverUrl, m_context);
}

bool LiveEnvironment::isSandboxMachine(const store::Configuration& configuration) {
    return store::isSandboxMachine(configuration);
}

std::string LiveEnvironment::serverStatus(const std::string& serverUrl) {
    return api::PatchServerApi::fetchServerStatus(serverUrl, m_context);
}

void LiveEnvironment::recoverInterruptedWork(const std::string& mainArchive) {
    update::UpdateRun::recoverInterruptedWorkWhenIdle(mainArchive);
}

bool LiveEnvironment::mainArchiveExists(const std::string& name) {
    return platform::fileExists(platform::programFolder() / platform::fromBackslashName(name));
}

bool LiveEnvironment::isMainArchiveAsRecorded(const std::string& name) { return store::isMainArchiveAsRecorded(name); }

api::LauncherVersion LiveEnvironment::lastVersion(const std::string& serverUrl) {
    return api::PatchServerApi::fetchLastVersion(serverUrl, m_context);
}

startup::ReleaseState LiveEnvironment::reviewRelease(const std::string& offered) {
    return startup::reviewOfferedRelease(offered, platform::programVersion());
}

bool LiveEnvironment::takeReleaseMistakeNotice() { return startup::takeReleaseMistakeNotice(); }

void LiveEnvironment::deleteClientLibraries() { game::deleteClientLibraries(); }

bool LiveEnvironment::downloadSecurityModule(const std::string& serverUrl) {
    return api::PatchServerApi::downloadSecurityModule(serverUrl, m_context);
}

int LiveEnvironment::countClients(const std::string& program) { return game::countProcesses(program); }

}  // namespace vorn::actions
