// Names the server supplies for files: header file names ("Imagem", "filename") and update
// names ("gfile", "mainGrf"). What the checks accept must stay inside its folder.
#include <string>

#include "FuzzSupport.h"
#include "api/PatchServerApi.h"
#include "platform/Paths.h"
#include "store/OwnFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    namespace fs = std::filesystem;
    const std::string name(reinterpret_cast<const char*>(data), size);
    const fs::path base = "/base/folder";
    if (api::PatchServerApi::isPlainFileName(name)) {
        const fs::path joined = (base / name).lexically_normal();
        fuzz::check(joined.parent_path() == base, "a plain file name leaves its folder: " + name);
        (void)store::isLauncherOwnFileName(name);
    }
    const fs::path relative = platform::fromBackslashName(name);
    if (platform::isContainedRelativePath(relative)) {
        const std::string joined = (base / relative).lexically_normal().generic_string();
        fuzz::check(joined.rfind(base.generic_string() + "/", 0) == 0, "a contained name leaves its folder: " + name);
    }
    return 0;
}
