#pragma once
// What a click on Play decides, without a window: the configuration is refreshed from the server,
// the installation and the security module are checked, and the running clients are counted
// against the client limit. The window then shows the stop or starts the client.
#include <string>

#include "store/Configuration.h"

namespace vorn::actions {

// What the checks consult, one call per check (the launcher's own implementation asks the server,
// the disk and the process list; tests answer from a table).
class PlayEnvironment {
public:
    virtual ~PlayEnvironment() = default;
    virtual store::Configuration readConfiguration() = 0;
    // Replaces the local configuration with a newer one of the server at `serverUrl`.
    virtual void refreshConfiguration(const std::string& serverUrl) = 0;
    virtual bool isSandboxMachine(const store::Configuration& configuration) = 0;
    virtual void recoverInterruptedWork() = 0;
    virtual bool isMainArchiveAsRecorded(const std::string& name) = 0;
    virtual void deleteClientLibraries() = 0;
    // Fetches and installs the security module; false when that failed.
    virtual bool downloadSecurityModule(const std::string& serverUrl) = 0;
    virtual int countClients(const std::string& program) = 0;
};

struct PlayDecision {
    std::string statusKey;               // a message key when Play stops, or empty
    std::string statusSuffix;            // appended to its text
    std::string serverUrl;               // the server this click asked (read before the refresh)
    store::Configuration configuration;  // as refreshed by this click
    int runningClients = 0;
    bool startClient = false;  // below the client limit
};

// The checks in their order (on a worker: they ask the server). `securityHash`: the security
// module's fingerprint at the last show. A "MAX_CLIENTS" that is not a whole number raises
// ConvertError once the clients are counted.
PlayDecision checkPlay(const std::string& securityHash, PlayEnvironment& environment);

// The launcher's environment: the patch server of the local configuration, this installation.
class LivePlayEnvironment : public PlayEnvironment {
public:
    store::Configuration readConfiguration() override;
    void refreshConfiguration(const std::string& serverUrl) override;
    bool isSandboxMachine(const store::Configuration& configuration) override;
    void recoverInterruptedWork() override;
    bool isMainArchiveAsRecorded(const std::string& name) override;
    void deleteClientLibraries() override;
    bool downloadSecurityModule(const std::string& serverUrl) override;
    int countClients(const std::string& program) override;
};

}  // namespace vorn::actions
