#include "platform/ProgramVersion.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/Paths.h"

namespace vorn::platform {

const char* releaseSystem() { return "windows"; }

std::string programVersion() {
    // The fixed file information of the running program's version resource.
    const fs::path self = executablePath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), &ignored);
    if (size == 0) return buildVersion();
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // On success info points into data, so the buffer must live until the numbers are formatted.
    if (!::GetFileVersionInfoW(self.c_str(), 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return buildVersion();
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
    return buf;
}

}  // namespace vorn::platform
