#pragma once
// The names of the files and folders the launcher keeps for itself: its program in the program
// folder, and its records, libraries, updater and folders in the data folder "vorn/". Nothing the
// server names (a release, a package, a fix) may take their place. Names compare as Windows
// compares them (letter case, trailing dots and blanks), so "AutoUpdate.exe. " is the updater.
#include <filesystem>
#include <string>

#include "common/Result.h"

namespace vorn::store {

// True when `name` (a plain file name) is one of the launcher's own data-folder entries; a name
// with ":" (a stream of a file) counts as one.
bool isLauncherOwnFileName(const std::string& name);

// True when `relative` (below the program folder) is one of the records and settings the launcher
// keeps for its installation ("vorn/config.json", "vorn/vorn.json", "vorn/lang/lang.ini", the
// updater's journal ...): what a launcher release never carries.
bool isInstallationRecordPath(const std::filesystem::path& relative);

// True when `relative` (below the program folder) is one of the launcher's own files or lies
// below one of its own folders: the launcher program, "vorn" itself, every own entry of "vorn/"
// (but the skin's pictures "vorn/img/", which packages may bring), and every file the shipped
// release lists in "vorn/vorn.files" (the Windows launcher's libraries and plug-in folders).
// Names compare as Windows compares them.
bool isLauncherOwnPath(const std::filesystem::path& relative);
// The rule for what a fix or a package unpacks into the program folder: refused for a launcher's
// own path.
Status refuseLauncherOwnPath(const std::filesystem::path& relative);

}  // namespace vorn::store
