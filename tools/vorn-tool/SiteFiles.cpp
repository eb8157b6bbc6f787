// The site files behind the answers whose file is chosen by what the site folder holds.
#include "SiteRoutes.h"
#include "api/SignedMaterial.h"
#include "common/Json.h"
#include "common/Text.h"
#include "platform/BaseNameFiles.h"
#include "platform/Files.h"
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

// The value of one hex digit; -1 for another character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<fs::path> siteFileOfAddress(const fs::path& site, const std::string& address) {
    const auto scheme = address.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const auto pathStart = address.find('/', scheme + 3);
    if (pathStart == std::string::npos) return std::nullopt;
    std::string raw = address.substr(pathStart + 1);
    raw = raw.substr(0, raw.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            path += raw[i];
        }
    }
    const fs::path relative = platform::pathFromText(path);
    const std::string folder = platform::pathText(*relative.begin());
    if (!platform::isContainedRelativePath(relative) || (folder != "fix" && folder != "update" && folder != "files"))
        return std::nullopt;
    return site / relative;
}

fs::path releaseFolder(const fs::path& site, const std::string& system) {
    return system.empty() ? site / "new-version" : site / "new-version" / system;
}

fs::path versionFile(const fs::path& site, const std::string& system) {
    return system.empty() ? site / "version.json" : releaseFolder(site, system) / "version.json";
}

std::vector<fs::path> siteReleases(const fs::path& site, const std::string& system) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(releaseFolder(site, system), ec)) {
        const std::string name = asciiLower(platform::pathText(e.path().filename()));
        if (e.is_regular_file(ec) && !endsWith(name, ".sig") && !endsWith(name, ".sig3") && name != "version.json")
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string offeredVersion(const fs::path& site, const std::string& system) {
    try {
        const auto version = tryParseJson(platform::readFileBytes(versionFile(site, system)));
        return version ? jsonMemberText(*version, "version") : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<fs::path> offeredRelease(const fs::path& site, const std::string& system) {
    namespace sm = api::signed_material;
    const std::vector<fs::path> releases = siteReleases(site, system);
    if (releases.empty()) return std::nullopt;
    // The release of the version offered; else the newest one.
    const std::string offered = offeredVersion(site, system);
    std::optional<fs::path> newest;
    std::string newestVersion;
    for (const fs::path& release : releases) {
        const std::string carried = sm::releaseVersion(release);
        if (!offered.empty() && carried == offered) return release;
        if (!newest || sm::isNewerVersion(carried, newestVersion)) {
            newest = release;
            newestVersion = carried;
        }
    }
    return newest;
}

std::optional<fs::path> offeredBackground(const fs::path& site) {
    return firstFile(site / "img", [](const std::string& name) {
        return equalsIgnoreAsciiCase(platform::baseNameWithoutExtension(name), "bg");
    });
}

std::string adminSecretExposed(const fs::path& site) {
    const std::string file = platform::pathText(site / ".admin-secret");
    return file +
           " can be read by other users of this machine, so it is not used: make it its owner's alone (chmod 600 " +
           file + "), or delete it and the next vorn-tool serve makes a new one";
}

}  // namespace vorn::tool
