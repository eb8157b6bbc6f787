#pragma once
// The enciphered JSON object files of the data folder ("config.json", "vorn.style",
// "vorn.system", "client.os", ...): their text, and their members as text.
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::store {

// folder/file, or folder/"config.json" when file is empty.
std::filesystem::path settingsFilePath(const std::filesystem::path& folder, const std::string& file);

// The value of member `key` of the enciphered file folder/file ("config.json" when file is
// empty), as text. Empty when the file is missing, its text is not JSON or the member is absent.
// Raises ConvertError for a damaged file and InvalidTypeError when the JSON is not an object.
std::string readConfigValue(const std::string& key, const std::filesystem::path& folder, const std::string& file = {});

// Replaces folder/file ("config.json" when empty) with an enciphered object of the name/value
// pairs, in order. An odd count raises "Número ímpar de elementos em data" and writes nothing.
void writeConfigPairs(const std::vector<std::string>& pairs, const std::filesystem::path& folder,
                      const std::string& file = {});

// Sets the name/value pairs in folder/file ("config.json" when empty), keeping every other member
// and its place; names not there yet are added at the end. A missing file starts empty. A file
// whose text is not one JSON object raises and is left as it is. An odd count raises.
void changeConfigValues(const std::vector<std::string>& pairs, const std::filesystem::path& folder,
                        const std::string& file = {});

// Writes `objectText` (the compact text of one JSON object) enciphered to `path`.
void writeEncipheredText(const std::filesystem::path& path, const std::string& objectText);
// The deciphered text of an enciphered file (raises IoError when it cannot be read).
std::string readEncipheredText(const std::filesystem::path& path);

}  // namespace vorn::store
