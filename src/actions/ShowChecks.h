#pragma once
// What the main window does each time it is shown, decided without a window: the checks of the
// server, the installation, the launcher's version and the running clients, in their order, and
// the decision the window then displays (a status text, the new-version indicator, an update run).
#include <string>

#include "api/PatchServerApi.h"
#include "store/Configuration.h"

namespace vorn::actions {

// What the checks consult, one call per check (the launcher's own implementation asks the server,
// the disk and the process list; tests answer from a table).
class ShowEnvironment {
public:
    virtual ~ShowEnvironment() = default;
    virtual std::string serverStatus() = 0;  // "off" stops the show
    // Repairs what an interrupted update left (when no run is going), before the archive is judged.
    virtual void recoverInterruptedWork() = 0;
    virtual bool isMainArchiveAsRecorded(const std::string& name) = 0;
    virtual api::LauncherVersion lastVersion() = 0;
    virtual int countClients(const std::string& program) = 0;
};

// What the checks found, in their order; the first stop ends them.
struct ShowFindings {
    enum class Stop { None, ServerOff, ArchiveChanged } stop = Stop::None;
    api::LauncherVersion version;
    int runningClients = 0;
};

// Runs the checks (on a worker: they ask the server). A test machine (`sandbox`) skips the
// server's status and the main archive's record.
ShowFindings runShowChecks(const store::Configuration& configuration, bool sandbox, ShowEnvironment& environment);

// What the window shows after the checks.
struct ShowDecision {
    std::string statusKey;         // a message key whose text becomes the status line, or empty
    std::string statusSuffix;      // appended to that text
    bool offerNewVersion = false;  // show the new-version indicator and disable the manual check
    bool startUpdateRun = false;
    bool operator==(const ShowDecision&) const = default;
};

ShowDecision decideShow(const ShowFindings& findings, const store::Configuration& configuration, bool sandbox,
                        const std::string& ownVersion);

// The launcher's environment: the patch server at `serverUrl`, this installation, this machine.
class LiveShowEnvironment : public ShowEnvironment {
public:
    explicit LiveShowEnvironment(std::string serverUrl) : m_serverUrl(std::move(serverUrl)) {}
    std::string serverStatus() override;
    void recoverInterruptedWork() override;
    bool isMainArchiveAsRecorded(const std::string& name) override;
    api::LauncherVersion lastVersion() override;
    int countClients(const std::string& program) override;

private:
    std::string m_serverUrl;
};

}  // namespace vorn::actions
