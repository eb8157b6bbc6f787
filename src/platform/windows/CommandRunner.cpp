/*
 * Opens files and programs through the Windows shell, and reports no network interfaces. The wide
 * strings are locals that outlive the shell call, because the request holds only pointers to them.
 */
#include "platform/CommandRunner.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/CommandRunnerInternal.h"
#include "platform/windows/WinText.h"

namespace vorn::platform {

// The management service chooses the adapters on Windows (SystemDns); no list is needed here.
std::vector<std::string> detail::systemNetworkInterfaces() { return {}; }

bool SystemCommandRunner::shellOpen(const std::string& target, const std::string& parameters,
                                    const std::filesystem::path& folder, const std::string& verb) {
    const std::wstring file = win::wide(target), params = win::wide(parameters), action = win::wide(verb);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // NOASYNC finishes the launch before returning, and NO_UI suppresses the shell's error box, so
    // a failure shows only in the result.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // A null verb selects the file type's default action.
    info.lpVerb = verb.empty() ? nullptr : action.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : params.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ::ShellExecuteExW(&info) != FALSE;
}

}  // namespace vorn::platform
