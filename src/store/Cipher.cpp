/*
 * Turns text into hexadecimal pairs and back. The first pair is a random starting offset; after it
 * comes one pair per UTF-16 unit, made by adding the previous pair's value modulo 255 and XORing
 * with the next key unit. Deciphering undoes these steps in reverse, so both directions must walk
 * the key and the chain in the same order.
 */
#include "store/Cipher.h"

#include <random>

#include "BuildConfig.h"
#include "common/Error.h"
#include "common/Text.h"

namespace vorn::store {

namespace {

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of the (at most two) characters src[pos], src[pos+1]; zero characters or a
// non-hexadecimal one raise the conversion error.
unsigned hexPair(const std::u16string& src, size_t pos) {
    // substr raises its own exception for a position past the end, so such a position becomes an
    // empty pair and gets the conversion error instead.
    std::u16string pair = pos < src.size() ? src.substr(pos, 2) : std::u16string();
    if (pair.empty()) throw ConvertError("'' is not a valid hexadecimal value");
    unsigned v = 0;
    for (char16_t c : pair) {
        int d = hexDigit(c);
        if (d < 0) throw ConvertError("'" + utf16ToUtf8(pair) + "' is not a valid hexadecimal value");
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

unsigned randomOffset() {
    // Seeded once per thread, so threads share no generator state. The offset makes the same text
    // encipher differently from call to call.
    thread_local std::mt19937 gen(std::random_device{}());
    return std::uniform_int_distribution<unsigned>(0, 255)(gen);
}

void appendHexPair(std::string& out, unsigned v) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
}

}  // namespace

const std::string& configKey() {
    static const std::string key = VORN_BUILD_CONFIG_KEY;
    return key;
}

namespace {

// The key as a cycle of UTF-16 code units.
class KeyCycle {
public:
    explicit KeyCycle(const std::u16string& key) : m_key(key) {}
    unsigned next() {
        // The position is one-based: a key of three units yields indexes 0, 1, 2, 0 and so on. The
        // key must not be empty, which both callers check first, and must outlive this object,
        // which holds only a reference.
        m_position = m_position < m_key.size() ? m_position + 1 : 1;
        return m_key[m_position - 1];
    }

private:
    const std::u16string& m_key;
    size_t m_position = 0;
};

bool isBlank(const std::string& text) { return trimControl(text).empty(); }

}  // namespace

std::string encipher(const std::string& text, const std::string& key) {
    const std::u16string key16 = utf8ToUtf16(key);
    if (isBlank(text) || key16.empty()) return {};
    const std::u16string src = utf8ToUtf16(text);
    KeyCycle cycle(key16);
    unsigned off = randomOffset();
    std::string out;
    out.reserve(2 + 2 * src.size());
    appendHexPair(out, off);
    for (char16_t c : src) {
        // With offset 200 and key unit 75, "A" (65) gives 265 % 255 = 10, and 10 ^ 75 = 65,
        // written as "41". That 65 is the next offset.
        const unsigned v = ((static_cast<unsigned>(c) + off) % 255) ^ cycle.next();
        appendHexPair(out, v);
        off = v;
    }
    return out;
}

std::string decipher(const std::string& text, const std::string& key) {
    const std::u16string key16 = utf8ToUtf16(key);
    if (isBlank(text) || key16.empty()) return {};
    const std::u16string src = utf8ToUtf16(text);
    KeyCycle cycle(key16);
    unsigned off = hexPair(src, 0);
    std::u16string plain;
    size_t p = 2;  // zero-based position of the next pair
    // The body runs at least once, so a text holding nothing but the offset pair raises the
    // conversion error.
    do {
        const unsigned s = hexPair(src, p);
        const unsigned t = cycle.next() ^ s;
        // Undoes the modulo: 65 ^ 75 = 10 is not above the offset 200, so the result is 10 + 255 -
        // 200 = 65, the "A" again.
        const unsigned ch = t > off ? t - off : t + 255 - off;
        plain += static_cast<char16_t>(ch);
        off = s;
        p += 2;
    } while (p + 1 < src.size());  // one-based p < length
    return utf16ToUtf8(plain);
}

}  // namespace vorn::store
