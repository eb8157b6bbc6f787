#include "platform/Paths.h"

namespace vorn::platform {

fs::path executablePath() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

}  // namespace vorn::platform

namespace vorn::platform {

std::string companionProgramName(std::string_view base) { return std::string(base); }
std::string companionLibraryName(std::string_view base) { return std::string(base) + ".so"; }
std::string companionPathBytes(const fs::path& path) { return path.native(); }
std::string pathIdentityText(const fs::path& path) { return genericPathText(path); }
fs::path longNameBelow(const fs::path&, const fs::path& relative) { return relative; }

}  // namespace vorn::platform
