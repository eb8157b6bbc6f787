#pragma once
// Where the launcher's files live: the program folder (the running executable's folder unless
// set otherwise), its data folder "vorn/" and the folders inside that.
#include <filesystem>

namespace vorn::platform {

namespace fs = std::filesystem;

// The folder of the running executable, or the folder set with SetProgramFolder.
fs::path ProgramFolder();
// Overrides the program folder (tests, `vorn-tool --program-folder`). An empty path restores the
// executable's folder.
void SetProgramFolder(const fs::path& folder);

fs::path DataFolder();   // ProgramFolder()/vorn
fs::path LangFolder();   // DataFolder()/lang
fs::path ImageFolder();  // DataFolder()/img

// The running executable's full path.
fs::path ExecutablePath();

// Turns a name that may use "\" as folder separator into a relative path.
fs::path FromBackslashName(const std::string& name);

// True when `relative` is a non-empty relative path that stays inside its base folder: not
// absolute, no ".." step, no root name.
bool IsContainedRelativePath(const fs::path& relative);

}  // namespace vorn::platform
