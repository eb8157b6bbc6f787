#pragma once
// "tools.json" of the custom archive folder: the code page its names are written in.
#include <string>

namespace vorn::store {

// "folderCp" of JSONFolder/tools.json; -1 without the file, a non-object or the key. Raises
// ConvertError for a value that is not a whole number.
int readFolderCodePage(const std::string& folder);

// Writes JSONFolder/tools.json holding {"folderCp": value}: indented by 4 blanks, in the 8-bit
// code page, ended by a line break.
void writeFolderCodePage(const std::string& folder, int value);

}  // namespace vorn::store
