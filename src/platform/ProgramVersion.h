#pragma once
// The program's own version: on Windows read from the running program's version resource (as
// the launcher has always reported it), elsewhere the version the build set. Every program of the
// build also carries that version as a stamp in its bytes, so a tool can read the version of a
// program file of either system without running it.
#include <filesystem>
#include <string>

namespace vorn::platform {

// "major.minor.patch.tweak".
std::string programVersion();

// The version the build set (the project's version), which the Windows resources carry too.
std::string buildVersion();

// The system a launcher release is made for, as a site's per-system release folders name it:
// "windows" or "linux".
const char* releaseSystem();

// The version `program` carries: the fixed file information of its version resource (a Windows
// program), else the build's stamp; empty when it carries neither or cannot be read.
std::string programFileVersion(const std::filesystem::path& program);

}  // namespace vorn::platform
