/*
 * Opens files, programs and web addresses by starting commands through the shared command runner.
 * Programs are started directly with their arguments, while documents and addresses go to
 * xdg-open, which picks the application.
 */
#include "platform/Desktop.h"

#include <unistd.h>

#include <filesystem>

#include "common/Text.h"
#include "platform/CommandRunner.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace vorn::platform {

namespace fs = std::filesystem;

namespace {

bool isProgram(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // A name ending in .exe, in any letter case, counts as a program even without the execute
    // permission.
    if (endsWith(asciiLower(path.filename().string()), ".exe")) return true;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool openFile(const std::string& fileName, const std::string& arguments, const std::string& folder) {
    if (fileName.empty()) return false;
    // A web address has no path to resolve or look up, so it skips the file checks.
    if (!isWebAddress(fileName)) {
        const fs::path path = resolveInFolder(fileName, folder);
        if (isProgram(path)) return commandRunner().start(commandForProgram(path, splitAtBlanks(arguments)), folder);
        std::error_code ec;
        // A missing file is reported here, before any command starts.
        if (!fs::exists(path, ec)) return false;
        return commandRunner().start({"xdg-open", path.string()}, folder);
    }
    return commandRunner().start({"xdg-open", fileName}, folder);
}

void openUrl(const std::string& address) {
    if (address.empty()) return;
    commandRunner().start({"xdg-open", address});
}

// X11 window managers let an activated window come forward.
void allowOtherProgramsToComeToFront() {}

}  // namespace vorn::platform
