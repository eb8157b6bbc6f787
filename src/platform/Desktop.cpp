#include "platform/Desktop.h"

namespace vorn::platform {

bool isWebAddress(const std::string& text) {
    const auto colon = text.find("://");
    return colon != std::string::npos && colon > 0 &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
}

}  // namespace vorn::platform
