#pragma once
// Facts about this machine behind the machine identifier and the backup rule.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::platform {

// The serial number of the system volume as two groups of four upper-case hexadecimal digits
// ("1A2B-3C4D", high half first): on Windows the volume "C:\"; elsewhere the 32-bit id of the
// root file system, or, when the file system reports none, the first eight digits of the
// system's machine-id file (/etc/machine-id, else /var/lib/dbus/machine-id). Empty when none can
// be read.
std::string volumeSerialText();

// The processor's name: the registry's ProcessorNameString on Windows, the "model name" of
// /proc/cpuinfo elsewhere; empty when absent.
std::string processorName();

// Bytes free for the calling user on the file system holding `path`; 0 when it cannot be told.
uint64_t freeDiskSpace(const std::filesystem::path& path);

}  // namespace vorn::platform
