#pragma once
// The list fixes that this installation has already received, by id ("vorn/listfix.json").
#include <filesystem>
#include <string>

namespace vorn::startup {

// The "url_fix" of the first fix of the list-fix list that the ledger file does not hold yet,
// recording its id there at once; "" when none is left. Never raises.
std::string takeFirstMissingFix(const std::string& listText, const std::filesystem::path& ledgerFile);

}  // namespace vorn::startup
