#pragma once
// The client's option file: a plain JSON object whose first numeric member is the option.
#include <filesystem>

namespace vorn::store {

// Writes value as the first numeric member of the JSON object file (or adds "option").
void writeOptionValue(const std::filesystem::path& fileName, int value);

}  // namespace vorn::store
