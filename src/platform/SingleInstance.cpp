#include "platform/SingleInstance.h"

#include <cstdio>

#include "platform/Crypto.h"
#include "platform/Paths.h"

namespace vorn::platform {

std::string SingleInstanceLock::nameForFolder(const std::string& base, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path normal = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec) normal = folder;
    std::string text = pathIdentityText(normal.lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const Md5Digest digest = md5(text.data(), text.size());
    std::string out = base + "-";
    char hex[3];
    for (size_t i = 0; i < 6; ++i) {
        std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
        out += hex;
    }
    return out;
}

}  // namespace vorn::platform
