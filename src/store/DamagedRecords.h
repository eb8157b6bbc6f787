#pragma once
// Records of the data folder that cannot be read (a disk that lost a write, a file edited by
// hand): each is kept aside as NAME.damaged, named in the event log with why, and the launcher goes
// on as without it, so one damaged record never stops every start.
#include <filesystem>
#include <string>

namespace vorn::store {

// Moves `record` aside to "<record>.damaged" (replacing an older one) and logs it with `why`. A
// record that cannot be moved aside is removed; one that can be neither raises IoError.
void setAsideDamaged(const std::filesystem::path& record, const std::string& why);
// Where a damaged `record` is kept aside ("<record>.damaged").
std::filesystem::path damagedPathOf(const std::filesystem::path& record);

}  // namespace vorn::store
