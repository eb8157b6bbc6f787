// Names the server supplies for files: header file names ("Imagem", "filename") and update
// names ("gfile", "mainGrf"). What the checks accept must stay inside its folder.
#include <string>

#include "FuzzSupport.h"
#include "api/PatchServerApi.h"
#include "net/HttpClient.h"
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
    // Names go into addresses percent-encoded: nothing else than unreserved characters, "/" and
    // escapes reaches the address.
    const std::string address = net::addressOfPath(name);
    for (size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        fuzz::check(plain || (c == '%' && i + 2 < address.size()), "an address keeps an unsafe character: " + name);
    }
    // Extensions are lower-case and never hold a separator.
    const std::string extension = platform::nameExtension(name);
    fuzz::check(extension.empty() || (extension[0] == '.' &&
                                      extension.find_first_of("/\\:ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos),
                "an extension is not a lower-case suffix: " + name);
    return 0;
}
