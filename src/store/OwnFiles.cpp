#include "store/OwnFiles.h"

#include "common/Text.h"
#include "platform/Paths.h"

namespace vorn::store {

namespace fs = std::filesystem;

namespace {

// The installation's own records and settings: what the launcher wrote for this installation, which
// no release carries.
const char* const kRecords[] = {
    "vorn.json", "vorn.system", "vorn.listFix", "vorn.style", "vorn.address", "vorn.proc", "vorn.sandbox",
    "archives.os", "client.os", "config.json", "tools.json", "start.json", "lang.ini", "vorn.log", "vornArchives.log",
    "update.lock", "vorn.json.pending", "vorn.json.damaged", "grfmerge.pending", "vorn.accepted", "vorn.accepted.copy",
    "restore.journal", "splash.png", "vorn.listFix.damaged", "vorn.system.damaged", "vorn.accepted.damaged",
    "vorn.accepted.copy.damaged", "vorn.json.pending.damaged", "vorn.releaseAttempt", "vorn.os",
    // the launcher's updater: its journal and staging folder
    "autoupdate.journal", "autoupdate-staging", "autoupdate.lock"};

const char* const kShipped[] = {
    // programs and libraries
    "vorngrf", "vorngrf.so", "vornsecurity.dll", "vornsecurity.zip", "autoupdate", "vorngrf.exe", "vorngrf.dll",
    "autoupdate.exe", "vorntools.exe",
    // folders
    "img", "lang", "CustomCache", "vorntools", "staging", "incoming"};

bool isOneOf(const std::string& key, const auto& names) {
    for (const char* own : names) {
        if (key == asciiLower(own)) return true;
    }
    return false;
}

}  // namespace

bool isLauncherOwnFileName(const std::string& name) {
    if (name.find(':') != std::string::npos) return true;
    const std::string key = platform::comparableName(name);
    return isOneOf(key, kRecords) || isOneOf(key, kShipped);
}

bool isInstallationRecordPath(const std::filesystem::path& relative) {
    const fs::path normal = relative.lexically_normal();
    auto part = normal.begin();
    if (part == normal.end() || platform::comparableName(platform::pathText(*part)) != "vorn") return false;
    if (++part == normal.end()) return false;
    const std::string name = platform::comparableName(platform::pathText(*part));
    if (name == "lang")
        return ++part != normal.end() && platform::comparableName(platform::pathText(*part)) == "lang.ini";
    return name != "lang.ini" && isOneOf(name, kRecords);
}

Status refuseLauncherOwnPath(const std::filesystem::path& relative) {
    if (isLauncherOwnPath(relative)) return refuse("it would replace one of the launcher's own files");
    return {};
}

bool isLauncherOwnPath(const std::filesystem::path& relative) {
    auto part = relative.begin();
    while (part != relative.end() && (part->empty() || *part == ".")) ++part;
    if (part == relative.end()) return false;
    const std::string first = platform::pathText(*part);
    if (first.find(':') != std::string::npos) return true;
    const std::string key = platform::comparableName(first);
    if (key == "vornpatcher" || key == "vornpatcher.exe") return true;
    if (key != "vorn") return false;
    if (++part == relative.end()) return true;  // a file named "vorn" would block the data folder
    const std::string below = platform::pathText(*part);
    if (platform::comparableName(below) == "img") return std::next(part) == relative.end();
    return isLauncherOwnFileName(below) || std::next(part) == relative.end();
}

}  // namespace vorn::store
