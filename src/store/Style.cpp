/*
 * Loads "vorn.style" from a folder into a SettingsObject and wraps it as a snapshot that later
 * lookups use.
 */
#include "store/Style.h"

#include "platform/Paths.h"
#include "store/EncipheredFile.h"

namespace vorn::store {

Style Style::read() { return read(platform::dataFolder()); }

Style Style::read(const std::filesystem::path& folder) {
    return Style(SettingsObject::read(settingsFilePath(folder, "vorn.style")));
}

}  // namespace vorn::store
