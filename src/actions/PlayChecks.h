#pragma once
// What a click on Play decides, without a window: the configuration is refreshed from the server,
// the installation and the security module are checked, and the running clients are counted
// against the client limit, and the program the configuration names must be one of the
// operator's (game/OperatorPrograms.h). The window then shows the stop or starts the client.
#include <filesystem>
#include <string>

#include "actions/Environment.h"
#include "store/Configuration.h"

namespace vorn::actions {

struct PlayDecision {
    std::string statusKey;               // a message key when Play stops, or empty
    std::string statusSuffix;            // appended to its text
    std::string serverUrl;               // the server this click asked (read before the refresh)
    store::Configuration configuration;  // as refreshed by this click
    int runningClients = 0;
    bool startClient = false;       // below the client limit, and the program may start
    std::filesystem::path program;  // the client's program, when it starts
};

// The checks in their order (on a worker: they ask the server). `securityHash`: the security
// module's fingerprint at the last show. A "MAX_CLIENTS" that is not a whole number raises
// ConvertError once the clients are counted.
PlayDecision checkPlay(const std::string& securityHash, Environment& environment);

}  // namespace vorn::actions
