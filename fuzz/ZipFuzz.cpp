// ZIP archives from the server (list fixes, packages, the security module) unpacked into a folder:
// whatever the bytes, the folder gets all of the archive or nothing of it, and nothing outside it.
#include <string>

#include "FuzzSupport.h"
#include "platform/Zip.h"
#include "store/OwnFiles.h"

namespace {

// Every regular file below `folder`, by its relative name.
size_t filesBelow(const std::filesystem::path& folder) {
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    auto& scratch = fuzz::Scratch::get();
    const auto zip = scratch.program() / "vorn" / "incoming" / "fileFix.zip";
    std::filesystem::create_directories(zip.parent_path());
    {
        std::FILE* f = std::fopen(zip.c_str(), "wb");
        if (!f) fuzz::fail("cannot write the input");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const auto folder = scratch.program() / "game";
    platform::ZipRules rules;
    rules.staging = scratch.program() / "vorn" / "incoming" / "fix";
    rules.maxBytes = 16u << 20;
    rules.acceptName = store::refuseLauncherOwnPath;
    const auto unpacked = platform::unpackZip(zip, folder, rules);
    if (!unpacked) fuzz::check(filesBelow(folder) == 0, "a refused archive left files: " + unpacked.reason());
    if (unpacked) fuzz::check(filesBelow(folder) == unpacked.value().size(), "the files put in place are not all");
    fuzz::check(!std::filesystem::exists(rules.staging), "the staging folder stayed");
    scratch.checkAndReset();
    return 0;
}
