#pragma once
// The launcher's fingerprint of a file: quick to take on archives of several GiB, and what the
// operator's configuration lists for the files it trusts.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::store {

// 96 upper-case hexadecimal digits: MD5 of three 1024-byte samples of the file (start, middle,
// end) read through one reused buffer. Raises IoError when the file cannot be opened.
std::string fileFingerprint(const std::filesystem::path& path);
// The fingerprint the file would have if it ended after `length` bytes (its first `length` bytes).
std::string fileFingerprint(const std::filesystem::path& path, uint64_t length);

// True when the main GRF archive `grfName` (relative to the program folder) has the fingerprint
// recorded in "vorn/vorn.system" under its name without extension after the last merge. Raises
// IoError when the archive cannot be read.
bool isMainArchiveAsRecorded(const std::string& grfName);

}  // namespace vorn::store
