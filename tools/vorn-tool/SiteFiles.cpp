// The site files behind the answers whose file is chosen by what the site folder holds.
#include "SiteRoutes.h"
#include "common/Text.h"
#include "platform/BaseNameFiles.h"
#include "platform/Paths.h"

namespace vorn::tool {

namespace fs = std::filesystem;

namespace {

// The first regular file of `folder` (in the system's listing order) that `wanted` accepts.
std::optional<fs::path> firstFile(const fs::path& folder, bool (*wanted)(const std::string& name)) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && wanted(platform::pathText(e.path().filename()))) return e.path();
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> offeredRelease(const fs::path& site) {
    return firstFile(site / "new-version", [](const std::string& name) { return !endsWith(asciiLower(name), ".sig"); });
}

std::optional<fs::path> offeredBackground(const fs::path& site) {
    return firstFile(site / "img", [](const std::string& name) {
        return equalsIgnoreAsciiCase(platform::baseNameWithoutExtension(name), "bg");
    });
}

}  // namespace vorn::tool
