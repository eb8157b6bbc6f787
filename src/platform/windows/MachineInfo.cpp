// Machine facts on Windows, as the identifier needs them: the serial of the volume "C:\", the
// processor name in the registry, and the free space of a folder's volume.
#include "platform/MachineInfo.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/windows/WinText.h"

namespace vorn::platform {

std::string volumeSerialText() {
    DWORD serial = 0;
    if (!::GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return {};
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%04X-%04X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xFFFF));
    return buf;
}

std::string processorName() {
    DWORD size = 0;
    const wchar_t* key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    return win::narrow(value.data());
}

uint64_t freeDiskSpace(const std::filesystem::path& path) {
    ULARGE_INTEGER available{};
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::is_directory(path, ec) || !path.has_parent_path() ? path : path.parent_path();
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return 0;
    return available.QuadPart;
}

}  // namespace vorn::platform
