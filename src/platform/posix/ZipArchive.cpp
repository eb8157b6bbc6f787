/*
 * Hands file paths to libzip in their native byte form, with no conversion.
 */
#include "platform/ZipArchive.h"

namespace vorn::platform {

zip_t* openZipArchive(const std::filesystem::path& path, int flags, int* error) {
    return zip_open(path.c_str(), flags, error);
}

// Start 0 and length -1 make libzip use the whole file.
zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path) {
    return zip_source_file(archive, path.c_str(), 0, -1);
}

}  // namespace vorn::platform
