// ".vorn" archives unpacked into the program folder.
#include <string>

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "update/VornArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    auto& scratch = fuzz::Scratch::get();
    const auto archive = scratch.input("archive.vorn", std::string(reinterpret_cast<const char*>(data), size));
    // A file already installed: an archive that fails must leave it, and add nothing.
    const auto installed = scratch.program() / "installed.txt";
    platform::writeFileAtomic(installed, "KEEP");
    if (!update::VornArchive::extract(archive.string(), scratch.program().string())) {
        fuzz::check(platform::readFileBytes(installed) == "KEEP", "a failed archive changed an installed file");
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch.program())) entries += e.path() != installed;
        fuzz::check(entries == 0, "a failed archive left files in the program folder");
    }
    scratch.checkAndReset();
    return 0;
}
