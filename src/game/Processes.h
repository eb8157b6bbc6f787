#pragma once
// The game client's processes by executable name, for every user of the machine.
#include <string>

namespace vorn::game {

// Number of running processes (all users) with that executable name, ignoring ASCII case.
int countProcesses(const std::string& processName);
bool isProcessRunning(const std::string& executable);
// True when at least one process of that name was terminated.
bool killProcesses(const std::string& processName);

}  // namespace vorn::game
