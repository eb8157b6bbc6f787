#include "game/Processes.h"

#include <filesystem>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace vorn::game {

namespace fs = std::filesystem;

namespace {

template <typename Match>
int forEachNamed(const std::string& name, Match&& match) {
    int count = 0;
    for (const auto& p : platform::listProcesses()) {
        for (const auto& n : p.names) {
            if (equalsIgnoreAsciiCase(n, name)) {
                ++count;
                if (!match(p)) return count;
                break;
            }
        }
    }
    return count;
}

}  // namespace

int countProcesses(const std::string& processName) {
    return forEachNamed(processName, [](const platform::ProcessInfo&) { return true; });
}

bool isProcessRunning(const std::string& executable) {
    const std::string name = platform::pathText(platform::pathFromText(executable).filename());
    return forEachNamed(name, [](const platform::ProcessInfo&) { return false; }) > 0;
}

bool killProcesses(const std::string& processName) {
    bool any = false;
    forEachNamed(processName, [&](const platform::ProcessInfo& p) {
        if (platform::killProcess(p.pid)) any = true;
        return true;
    });
    return any;
}

uint64_t findProcessWindow(const std::string& processName) {
    uint64_t window = 0;
    forEachNamed(processName, [&](const platform::ProcessInfo& p) {
        window = platform::findProcessWindow(p.pid);
        return window == 0;  // go on with the next process of that name
    });
    return window;
}

platform::WindowPixels captureProcessWindow(const std::string& processName) {
    const uint64_t window = findProcessWindow(processName);
    if (window == 0) throw Error("Janela não encontrada para o processo: " + processName);
    return platform::captureWindow(window);
}

}  // namespace vorn::game
