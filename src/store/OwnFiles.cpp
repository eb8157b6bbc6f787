#include "store/OwnFiles.h"

#include "common/Text.h"

namespace vorn::store {

bool isLauncherOwnFileName(const std::string& name) {
    static const char* const kOwn[] = {
        // records and settings
        "vorn.json", "vorn.system", "vorn.listFix", "vorn.style", "vorn.address", "vorn.proc", "vorn.sandbox",
        "archives.os", "client.os", "config.json", "tools.json", "start.json", "lang.ini", "vorn.log",
        "vornArchives.log", "update.lock", "vorn.json.pending", "vorn.json.damaged", "grfmerge.pending",
        "vorn.accepted", "vorn.accepted.copy", "restore.journal", "vorn.listFix.damaged", "vorn.system.damaged",
        "vorn.accepted.damaged", "vorn.accepted.copy.damaged", "vorn.json.pending.damaged",
        // the launcher's updater: its journal and staging folder
        "autoupdate.journal", "autoupdate-staging",
        // programs and libraries
        "vorngrf", "vorngrf.so", "vornsecurity.dll", "vornsecurity.zip", "autoupdate", "vorngrf.exe", "vorngrf.dll",
        "autoupdate.exe", "vorntools.exe",
        // folders
        "img", "lang", "CustomCache", "vorntools", "staging"};
    for (const char* own : kOwn) {
        if (equalsIgnoreAsciiCase(name, own)) return true;
    }
    return false;
}

}  // namespace vorn::store
