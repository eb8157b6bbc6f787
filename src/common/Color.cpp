/*
 * Puts FF in front of the digits and keeps the lowest 32 bits of the result, so FF becomes the
 * alpha of a six-digit colour and drops out of an eight-digit one.
 */
#include "common/Color.h"

#include "common/Error.h"
#include "common/Text.h"

namespace vorn {

AlphaColor parseAlphaColor(const std::string& text) {
    std::string digitsText = trimControl(text);
    if (!digitsText.empty() && digitsText[0] == '#') digitsText.erase(0, 1);
    const std::string full = "$FF" + digitsText;
    const std::string digits = full.substr(1);
    uint64_t value = 0;
    if (digits.size() > 16 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw ConvertError("'" + full + "' is not a valid integer value");
    for (char c : digits) {
        const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    // "#102030" gives FF102030; "80102030" is read as FF80102030 and loses its FF here.
    return static_cast<AlphaColor>(value & 0xFFFFFFFFu);
}

}  // namespace vorn
