#pragma once
// Opening ZIP archives (libzip) by path, whatever letters the path holds: libzip's own path
// functions take 8-bit text, which on Windows is not UTF-8, so archives open through these.
#include <zip.h>

#include <filesystem>

namespace vorn::platform {

// zip_open for a path; null on failure (`error` receives libzip's code).
zip_t* openZipArchive(const std::filesystem::path& path, int flags, int* error);
// zip_source_file for a path; null on failure.
zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path);

}  // namespace vorn::platform
