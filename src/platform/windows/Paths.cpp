/*
 * Finds the running program's own path and gives companion programs, libraries and paths the form
 * Windows expects.
 */
#include "platform/Paths.h"

#include <windows.h>

#include <vector>

namespace vorn::platform {

fs::path executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result that fills the buffer was cut short, so the buffer doubles (260, 520, 1040)
        // until the path fits with room to spare.
        if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vorn::platform

#include "platform/CodePage.h"

namespace vorn::platform {

std::string companionProgramName(std::string_view base) { return std::string(base) + ".exe"; }
std::string companionLibraryName(std::string_view base) { return std::string(base) + ".dll"; }
std::string companionPathBytes(const fs::path& path) { return toCodePage(pathText(path)); }

}  // namespace vorn::platform
