#pragma once
// Starting the game client: directly for Play, and with the login arguments for the login
// client; clearing the client libraries that the security module replaces.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Process.h"
#include "store/Configuration.h"

namespace vorn::game {

// Starts the game client: fileName (one of the operator's programs, game/OperatorPrograms.h; a
// ".exe" runs through wine when wine is on the PATH) with Params split at blanks into arguments,
// in folder, never through a shell. On success the caller owns process, processId is
// set and "vorn/client.os" records the start (a write failure raises; the client keeps
// running). False when it could not be started; the outputs are then left alone.
bool startClient(const std::string& fileName, const std::string& arguments, const std::string& folder,
                 platform::ChildProcess& process, uint32_t& processId);
// Waits without limit for the process and releases the handle; false at once for no process.
bool waitForExit(platform::ChildProcess& process);
// Removes the five client libraries from the program folder; one log entry on error.
void deleteClientLibraries();
// The client's arguments for a login mode: "-1sak1" for a plain start, "-t:" + password + " " +
// user + " -1rag1" with the login panel's account (neither part quoted), none for any other mode.
std::optional<std::string> clientArguments(store::LoginMode mode, const std::string& user, const std::string& password);
// Records "user"/"pass" in "vorn/start.json" and starts program (one of the operator's) with the
// login arguments.
void startLoginClient(const std::string& program, const std::string& user, const std::string& password);

}  // namespace vorn::game
