/*
 * Enciphers text into hexadecimal pairs and back. The first pair is a random start value, and each
 * later pair carries one UTF-16 unit, shifted by the pair before it and XORed with the next key
 * unit. Both directions must therefore walk text and key from the start in the same order.
 */
#include "store/CryptString4D.h"

#include <random>

#include "BuildConfig.h"
#include "common/Error.h"
#include "common/Text.h"

namespace vorn {

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of the (at most two) characters src[pos], src[pos+1]; zero characters or a
// non-hexadecimal one raise the conversion error.
unsigned HexPair(const std::u16string& src, size_t pos) {
    std::u16string pair = pos < src.size() ? src.substr(pos, 2) : std::u16string();
    if (pair.empty()) throw ConvertError("'' is not a valid hexadecimal value");
    unsigned v = 0;
    for (char16_t c : pair) {
        int d = HexDigit(c);
        if (d < 0) throw ConvertError("'" + Utf16ToUtf8(pair) + "' is not a valid hexadecimal value");
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

unsigned RandomOffset() {
    // One generator per thread, seeded on its first use, needs no lock.
    thread_local std::mt19937 gen(std::random_device{}());
    return std::uniform_int_distribution<unsigned>(0, 255)(gen);
}

void AppendHexPair(std::string& out, unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
}

}  // namespace

const std::string& ConfigKey() {
    static const std::string key = VORN_BUILD_CONFIG_KEY;
    return key;
}

std::string TCryptString::Crypt(const std::string& Action, const std::string& Src, const std::string& Key) {
    if (TrimControl(Src).empty()) return {};
    if (Action != "C" && Action != "D") return {};
    const std::u16string key = Utf8ToUtf16(Key);
    if (key.empty()) return {};
    const std::u16string src = Utf8ToUtf16(Src);

    size_t k = 0;
    auto nextKey = [&]() -> unsigned {
        // k is one-based and 0 only before the first call; a key of three units is used as 1, 2,
        // 3, 1.
        k = k < key.size() ? k + 1 : 1;
        return key[k - 1];
    };

    if (Action == "C") {
        unsigned off = RandomOffset();
        std::string out;
        out.reserve(2 + 2 * src.size());
        AppendHexPair(out, off);
        for (char16_t c : src) {
            // With off 16, 'A' (65) and key unit 'k' (107): (65 + 16) % 255 = 81, and 81 ^ 107 =
            // 58, written "3A". That 58 is the next offset.
            const unsigned v = ((static_cast<unsigned>(c) + off) % 255) ^ nextKey();
            AppendHexPair(out, v);
            off = v;
        }
        return out;
    }

    unsigned off = HexPair(src, 0);
    std::u16string plain;
    size_t p = 2;  // zero-based position of the next pair
    do {
        const unsigned s = HexPair(src, p);
        const unsigned t = nextKey() ^ s;
        // Undoes the sum modulo 255: t 81 with off 16 gives 65, while t 45 with off 100 has
        // wrapped and gives 45 + 255 - 100 = 200.
        const unsigned ch = t > off ? t - off : t + 255 - off;
        plain += static_cast<char16_t>(ch);
        off = s;
        // The test comes after the body, so a text holding only the start pair raises in HexPair.
        p += 2;
    } while (p + 1 < src.size());  // one-based p < length
    return Utf16ToUtf8(plain);
}

}  // namespace vorn
