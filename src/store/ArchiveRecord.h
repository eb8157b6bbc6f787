#pragma once
// "vorn/vorn.system": the main archive's fingerprint after the last merge into it (under the
// archive's name without its extension), enciphered, kept with a twin "vorn.system.copy" written
// after it. A copy that cannot be read goes aside and its twin holds: one damaged record never
// makes the game's archive count as modified. A record that is missing stays missing (a restore
// whose backup had none removes it; its twin then says nothing either).
#include <string>

namespace vorn::store {

// The fingerprint recorded under `key`; empty when there is none. Raises DamagedFileError when
// neither copy can be read.
std::string recordedArchiveFingerprint(const std::string& key);

// Records `fingerprint` under `key` (the record then holds that key alone), in both copies.
// Raises IoError.
void recordArchiveFingerprint(const std::string& key, const std::string& fingerprint);

// Brings the twin in line with the record as it stands (after a restore put the record back, or
// removed it). Never raises.
void alignArchiveRecordTwin();

}  // namespace vorn::store
