#pragma once
// Facts about this machine behind the machine identifier and the backup rule.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::platform {

// The 32-bit id of the root file system as two groups of four upper-case hexadecimal digits
// ("1A2B-3C4D", high half first). When the file system reports no id, the first eight digits of
// the system's machine-id file (/etc/machine-id, else /var/lib/dbus/machine-id) take its place;
// empty when neither can be read.
std::string volumeSerialText();

// The processor's "model name" from /proc/cpuinfo; empty when absent.
std::string processorName();

// Bytes free for the calling user on the file system holding `path`; 0 when it cannot be told.
uint64_t freeDiskSpace(const std::filesystem::path& path);

}  // namespace vorn::platform
