// ".vorn" archives unpacked into the program folder.
#include <string>

#include "FuzzSupport.h"
#include "update/VornArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorn;
    auto& scratch = fuzz::Scratch::get();
    const auto archive = scratch.input("archive.vorn", std::string(reinterpret_cast<const char*>(data), size));
    (void)update::VornArchive::extract(archive.string(), scratch.program().string());
    scratch.checkAndReset();
    return 0;
}
