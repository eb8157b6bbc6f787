// ZIP archives from the server (list fixes, the security module) unpacked into a folder.
#include <string>

#include "FuzzSupport.h"
#include "platform/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    auto& scratch = fuzz::Scratch::get();
    const auto zip = scratch.program() / "fileFix.zip";
    {
        std::FILE* f = std::fopen(zip.c_str(), "wb");
        if (!f) fuzz::fail("cannot write the input");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        (void)platform::extractZipAndDelete(zip, scratch.program());
    } catch (const std::exception&) {
    }
    fuzz::check(!std::filesystem::exists(zip), "the archive was not deleted");
    scratch.checkAndReset();
    return 0;
}
