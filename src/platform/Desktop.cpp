#include "platform/Desktop.h"

#include <string_view>

namespace vorn::platform {

bool isWebAddress(const std::string& text) {
    const auto colon = text.find("://");
    return colon != std::string::npos && colon > 0 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
}

bool isHttpAddress(const std::string& text) {
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (text.size() <= scheme.size()) continue;
        bool same = true;
        for (size_t i = 0; i < scheme.size() && same; ++i)
            same = (text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i]) == scheme[i];
        if (same && text[scheme.size()] != '/') return true;
    }
    return false;
}

}  // namespace vorn::platform
