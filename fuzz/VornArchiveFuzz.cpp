// ".vorn" archives unpacked into the program folder.
#include <set>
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
    // Written before the snapshot below, so its path counts among the names that must remain.
    platform::writeFileAtomic(installed, "KEEP");
    // Collects the paths of the whole tree, subfolders included. A set is used because directory
    // order is unspecified and two listings must compare equal.
    auto entries = [&] {
        std::set<std::filesystem::path> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.program())) names.insert(e.path());
        return names;
    };
    const auto before = entries();
    // Only failure is checked here, since a good archive may rightly replace installed.txt or add
    // files.
    if (!update::VornArchive::extract(archive, scratch.program())) {
        fuzz::check(platform::readFileBytes(installed) == "KEEP", "a failed archive changed an installed file");
        fuzz::check(entries() == before, "a failed archive left files in the program folder");
    }
    // Runs after both outcomes, so even a successful extraction must stay inside the program
    // folder.
    scratch.checkAndReset();
    return 0;
}
