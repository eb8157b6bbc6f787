// One running copy: the named mutex "VornPatcher" of the session, as the launcher has always
// used it. The system releases it when the process ends, however it ends.
#include "platform/SingleInstance.h"

#include <windows.h>

#include "platform/windows/WinText.h"

namespace vorn::platform {

SingleInstanceLock::~SingleInstanceLock() {
    if (m_native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

std::filesystem::path SingleInstanceLock::lockPath(const std::string&) { return {}; }

std::string SingleInstanceLock::activationAddress(const std::string& name) {
    // Pipe names are seen by the whole machine: the user's name keeps each user's launcher apart.
    wchar_t user[257] = {0};
    DWORD size = 257;
    if (!::GetUserNameW(user, &size)) user[0] = 0;
    return name + "-" + win::narrow(user) + "-show";
}

bool SingleInstanceLock::acquire(const std::string& name) {
    if (m_native != -1) return true;
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, win::wide(name).c_str());
    if (!mutex) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    m_native = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

}  // namespace vorn::platform
