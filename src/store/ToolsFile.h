#pragma once
// "tools.json" of the custom archive folder: the code page its names are written in.
#include <string>

namespace vorn::store {

// "folderCp" of JSONFolder/tools.json; -1 without the file, a non-object or the key. Raises
// ConvertError for a value that is not a whole number.
int readFolderCodePage(const std::string& folder);

}  // namespace vorn::store
