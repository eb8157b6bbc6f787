// The Windows desktop: programs, documents and addresses open through the shell (ShellExecuteEx),
// with the file's default action for files and "open" for addresses.
#include "platform/Desktop.h"

#include <windows.h>

#include <filesystem>

#include "platform/CommandRunner.h"
#include "platform/Paths.h"

namespace vorn::platform {

namespace fs = std::filesystem;

bool openFile(const std::string& fileName, const std::string& arguments, const std::string& folder) {
    if (fileName.empty()) return false;
    if (isWebAddress(fileName)) return commandRunner().shellOpen(fileName, arguments, pathFromText(folder), "");
    const fs::path path = resolveInFolder(fileName, folder);
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    return commandRunner().shellOpen(pathText(path), arguments, pathFromText(folder), "");
}

void openUrl(const std::string& address) {
    if (address.empty()) return;
    commandRunner().shellOpen(address, "", {}, "open");
}

void allowOtherProgramsToComeToFront() { ::AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace vorn::platform
