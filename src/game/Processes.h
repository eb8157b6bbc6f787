#pragma once
// The game client's processes by executable name, for every user of the machine.
#include <cstdint>
#include <string>

#include "platform/WindowCapture.h"

namespace vorn::game {

// Number of running processes (all users) with that executable name, ignoring ASCII case.
int countProcesses(const std::string& processName);
bool isProcessRunning(const std::string& executable);
// True when at least one process of that name was terminated.
bool killProcesses(const std::string& processName);

// The visible top-level window without owner of the first process of that name (ASCII case
// ignored) that has one; 0 when none.
uint64_t findProcessWindow(const std::string& processName);
// The pixels of that window. Raises Error("Janela não encontrada para o processo: NAME") when
// there is none, and Error when the copy fails.
platform::WindowPixels captureProcessWindow(const std::string& processName);

}  // namespace vorn::game
