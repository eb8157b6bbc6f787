#pragma once
// Members of the plain (not enciphered) JSON object files of the data folder.
#include <filesystem>
#include <string>

namespace vorn::store {

// The member `name` of the plain JSON object file folder/file ("config.json" when empty), as
// text. Raises for a missing file, invalid JSON, a non-object, and a missing member
// ("Chave \"NAME\" não encontrada no arquivo JSON").
std::string readJsonFileValue(const std::string& name, const std::filesystem::path& folder,
                              const std::string& file = {});

}  // namespace vorn::store
