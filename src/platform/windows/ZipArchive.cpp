/*
 * Opens zip archives and file sources from wide Windows paths, so names outside the ANSI code page
 * work. Offset 0 and length -1 take the whole file.
 */
#include "platform/ZipArchive.h"

namespace vorn::platform {

zip_t* openZipArchive(const std::filesystem::path& path, int flags, int* error) {
    zip_error_t failure;
    zip_error_init(&failure);
    zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &failure);
    if (!source) {
        if (error) *error = zip_error_code_zip(&failure);
        zip_error_fini(&failure);
        return nullptr;
    }
    zip_t* archive = zip_open_from_source(source, flags, &failure);
    if (!archive) {
        if (error) *error = zip_error_code_zip(&failure);
        // Only a successful open takes over the source; after a failure it still belongs to this
        // function.
        zip_source_free(source);
    }
    zip_error_fini(&failure);
    return archive;
}

zip_source_t* zipFileSource(zip_t* archive, const std::filesystem::path& path) {
    return zip_source_win32w(archive, path.c_str(), 0, -1);
}

}  // namespace vorn::platform
