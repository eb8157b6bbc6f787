#include "store/OwnFiles.h"

#include <mutex>
#include <set>
#include <sstream>

#include "common/Text.h"
#include "platform/Files.h"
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
    "vorn.accepted.copy.damaged", "vorn.json.pending.damaged", "vorn.releaseAttempt", "vorn.os", "vorn.system.copy",
    "vorn.system.copy.damaged", "vorn.listFix.copy",
    // the launcher's updater: its journal and staging folder
    "autoupdate.journal", "autoupdate-staging", "autoupdate.lock"};

const char* const kShipped[] = {
    // programs and libraries
    "vorngrf", "vorngrf.so", "vornsecurity.dll", "vornsecurity.zip", "autoupdate", "vorngrf.exe", "vorngrf.dll",
    "autoupdate.exe", "vorntools.exe", "vorn.files",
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
    // A short name of an own file is that file: resolved in the data folder first.
    const std::string key = platform::comparableName(
        platform::pathText(platform::longNameBelow(platform::dataFolder(), platform::pathFromText(name))));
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

namespace {

// The files of the shipped release ("vorn/vorn.files": one path below the program folder a line,
// "/" separators), in the form names are compared in; read again when the file changes.
std::set<std::string> shippedFiles() {
    static std::mutex mutex;
    static fs::path readFrom;
    static platform::FileStamp readStamp;
    static std::set<std::string> names;
    const fs::path list = platform::dataFolder() / "vorn.files";
    const platform::FileStamp stamp = platform::fileStamp(list);
    std::lock_guard lock(mutex);
    if (list != readFrom || !(stamp == readStamp)) {
        names.clear();
        try {
            if (stamp.size > 0 && stamp.size < (4u << 20)) {
                std::istringstream lines(platform::readFileBytes(list));
                for (std::string line; std::getline(lines, line);) {
                    line = trimControl(line);
                    if (!line.empty()) names.insert(platform::comparablePath(platform::pathFromText(line)));
                }
            }
        } catch (const std::exception&) {
        }
        readFrom = list;
        readStamp = stamp;
    }
    return names;
}

}  // namespace

bool isLauncherOwnPath(const std::filesystem::path& given) {
    // A short name of an own file is that file: resolved in the program folder first.
    const fs::path relative = platform::longNameBelow(platform::programFolder(), given);
    // Every file of the shipped release (the Windows launcher's libraries and plug-ins among them).
    if (const auto shipped = shippedFiles(); !shipped.empty() && shipped.contains(platform::comparablePath(relative)))
        return true;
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
