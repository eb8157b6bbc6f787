/*
 * Converts text between UTF-8 and UTF-16, trims and splits it, changes ASCII case, writes bytes as
 * hexadecimal and parses decimal integers. The validity check and the UTF-8 to UTF-16 conversion
 * step through the bytes with one decoder, so they agree on what is malformed. The case helpers
 * change only A-Z and a-z, whatever the locale, so multi-byte UTF-8 passes through them intact. No
 * state is kept between calls.
 */
#include "common/Text.h"

#include <charconv>

namespace vorn {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 for an invalid sequence,
// advancing i past the bytes consumed (one byte for an invalid sequence).
int32_t decodeOne(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    int32_t cp = 0;
    // The high bits of the first byte give the length, and its low bits start the code point. E2
    // 82 AC has length 3 and starts with 2; the loop below then makes 0x82 and finally 0x20AC.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte without a lead byte, or a byte from 0xF8 up, ends here.
        ++i;
        return -1;
    }
    // Must come before the loop, which would otherwise read past the end. Only one byte is
    // skipped, so the rest is tried again: a final E2 82 counts as two invalid sequences.
    if (i + len > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Each code point has one accepted encoding: C0 80 would decode to 0 in two bytes and is
    // refused. Surrogates and values above 0x10FFFF are no characters in UTF-8 either.
    const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string hex(const unsigned char* data, size_t size, const char* digits) {
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: one to three bytes give one unit, four bytes give two, and an invalid
    // byte gives one.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        int32_t cp = decodeOne(utf8, i);
        if (cp < 0) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves: 0x1F600 leaves 0xF600, which gives
            // D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        uint32_t cu = utf16[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls to the branch below.
        if (cu >= 0xD800 && cu <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cu = 0x10000 + ((cu - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cu >= 0xD800 && cu <= 0xDFFF) {
            cu = 0xFFFD;
        }
        appendUtf8(out, cu);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (decodeOne(bytes, i) < 0) return false;
    }
    return true;
}

std::string trimControl(std::string_view s) {
    // The unsigned casts below keep bytes from 0x80 up from comparing as negative and being
    // trimmed. Text made of blanks alone ends with b == e and gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lowerChar(c);
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = upperChar(c);
    return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    }
    return true;
}

// substr clamps to the length of s, so a prefix longer than s compares unequal instead of failing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test must stay first, because the subtraction would wrap around for a suffix longer
    // than s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string hexUpper(const unsigned char* data, size_t size) { return hex(data, size, "0123456789ABCDEF"); }
std::string hexLower(const unsigned char* data, size_t size) { return hex(data, size, "0123456789abcdef"); }

std::optional<int> parseInt32(std::string_view text) {
    int64_t v = 0;
    if (!parseInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

bool parseInt64(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars accepts a minus sign but no plus, so the plus is skipped here. Without the second
    // test "+-5" would pass as -5.
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-') return false;
    }
    auto [p, ec] = std::from_chars(b, e, out);
    // p == e refuses trailing characters. For "12a" out already holds 12 although the result is
    // false, so use out only after true.
    return ec == std::errc() && p == e;
}

std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        // Only the space character separates; a tab stays inside its word.
        if (c == ' ') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

}  // namespace vorn
