#pragma once
// Small text helpers shared by every unit: UTF-8/UTF-16 conversion, trimming, ASCII case.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// Decodes UTF-8 into UTF-16 code units. Bytes that are not valid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 code units as UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Removes characters with codes up to 32 from both ends.
std::string TrimControl(std::string_view s);

std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

// Upper-case hexadecimal digits of the bytes.
std::string HexUpper(const unsigned char* data, size_t size);
std::string HexLower(const unsigned char* data, size_t size);

// Parses a whole decimal integer (optional sign, digits only, no blanks). False when the text is
// not one or does not fit.
bool ParseInt64(std::string_view text, int64_t& out);

}  // namespace vorn
