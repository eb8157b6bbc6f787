#pragma once
// The names of the files and folders the launcher keeps in its data folder "vorn/". A name the
// server hands out for a file of its own (the new-version package) may not be one of them.
#include <string>

namespace vorn::store {

// True when `name` (a plain file name) is one of the launcher's own data-folder entries,
// compared without regard to ASCII letter case.
bool isLauncherOwnFileName(const std::string& name);

}  // namespace vorn::store
