#pragma once
// Small text helpers shared by every unit: UTF-8/UTF-16 conversion, trimming, ASCII case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// Decodes UTF-8 into UTF-16 code units. Bytes that are not valid UTF-8 become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 code units as UTF-8. Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Removes characters with codes up to 32 from both ends.
std::string trimControl(std::string_view s);

std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// Upper-case hexadecimal digits of the bytes.
std::string hexUpper(const unsigned char* data, size_t size);
std::string hexLower(const unsigned char* data, size_t size);

// Parses a whole decimal integer (optional sign, digits only, no blanks). False when the text is
// not one or does not fit.
bool parseInt64(std::string_view text, int64_t& out);
// The same for a 32-bit integer: nothing when the text is not one or the value does not fit.
std::optional<int> parseInt32(std::string_view text);

// The words of a text separated by blanks (runs of blanks count as one).
std::vector<std::string> splitAtBlanks(const std::string& text);

}  // namespace vorn
