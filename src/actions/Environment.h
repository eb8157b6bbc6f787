#pragma once
// What the windows' decisions consult (the show checks, Play's checks, the refresh button's
// checks), one call per question: the launcher's own implementation asks the patch server, the
// disk and the process list; tests answer from a table.
#include <string>

#include "api/PatchServerApi.h"
#include "common/JobContext.h"
#include "startup/ReleaseOffer.h"
#include "store/Configuration.h"

namespace vorn::actions {

class Environment {
public:
    virtual ~Environment() = default;
    virtual store::Configuration readConfiguration() = 0;
    // Replaces the local configuration with a newer one of the server at `serverUrl`.
    virtual void refreshConfiguration(const std::string& serverUrl) = 0;
    virtual bool isSandboxMachine(const store::Configuration& configuration) = 0;
    virtual std::string serverStatus(const std::string& serverUrl) = 0;  // "off" stops a show
    // Repairs what an interrupted update left in the installation (when no run is going), before
    // the main archive `mainArchive` is judged.
    virtual void recoverInterruptedWork(const std::string& mainArchive) = 0;
    virtual bool mainArchiveExists(const std::string& name) = 0;
    virtual bool isMainArchiveAsRecorded(const std::string& name) = 0;
    virtual api::LauncherVersion lastVersion(const std::string& serverUrl) = 0;
    // The offered release judged against this launcher and its last install (startup/ReleaseOffer.h).
    virtual startup::ReleaseState reviewRelease(const std::string& offered) = 0;
    // True once after an install that left the launcher as it was: the player is told then.
    virtual bool takeReleaseMistakeNotice() = 0;
    virtual void deleteClientLibraries() = 0;
    // Fetches and installs the security module; false when that failed.
    virtual bool downloadSecurityModule(const std::string& serverUrl) = 0;
    virtual int countClients(const std::string& program) = 0;
};

// The launcher's environment: the patch server, this installation, this machine; its requests
// belong to the work of `context`.
class LiveEnvironment : public Environment {
public:
    explicit LiveEnvironment(JobContext context = {}) : m_context(std::move(context)) {}
    store::Configuration readConfiguration() override;
    void refreshConfiguration(const std::string& serverUrl) override;
    bool isSandboxMachine(const store::Configuration& configuration) override;
    std::string serverStatus(const std::string& serverUrl) override;
    void recoverInterruptedWork(const std::string& mainArchive) override;
    bool mainArchiveExists(const std::string& name) override;
    bool isMainArchiveAsRecorded(const std::string& name) override;
    api::LauncherVersion lastVersion(const std::string& serverUrl) override;
    startup::ReleaseState reviewRelease(const std::string& offered) override;
    bool takeReleaseMistakeNotice() override;
    void deleteClientLibraries() override;
    bool downloadSecurityModule(const std::string& serverUrl) override;
    int countClients(const std::string& program) override;

private:
    JobContext m_context;
};

}  // namespace vorn::actions
