#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/Error.h"
#include "common/Text.h"
#include "store/Cipher.h"

namespace vorn {
namespace {

std::string enc(const std::string& s) { return store::encipher(s, store::configKey()); }
std::string dec(const std::string& s) { return store::decipher(s, store::configKey()); }

TEST(Cipher, RoundTripsEveryCodeFrom1To254) {
    std::u16string all;
    for (char16_t c = 1; c <= 254; ++c) all += c;
    const std::string text = utf16ToUtf8(all);
    const std::string sealed = enc(text);
    ASSERT_EQ(sealed.size(), 2 + 2 * all.size());
    for (char c : sealed) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << sealed;
    EXPECT_EQ(dec(sealed), text);
}

TEST(Cipher, KeepsSurroundingBlanksAndNonAscii) {
    for (std::string text : {" a b ", "ação", "{\"PID\":\"42\"}", "x"}) EXPECT_EQ(dec(enc(text)), text);
}

TEST(Cipher, EachCallDrawsANewStartingValue) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto e = enc("same text");
        EXPECT_EQ(dec(e), "same text");
        seen.insert(e);
    }
    EXPECT_GT(seen.size(), 1u);
}

// Worked by hand: key "AB", starting value 0x10. 'h' (104): (104+16) mod 255 = 120, xor 'A' = 0x39;
// 'i' (105): (105+0x39) mod 255 = 162, xor 'B' = 0xE0; 'h' again with 'A' (the key restarts):
// (104+0xE0) mod 255 = 73, xor 65 = 0x08.
TEST(Cipher, DeciphersAKnownVectorAndReusesTheKeyCyclically) {
    EXPECT_EQ(store::decipher("1039E008", "AB"), "hih");
    EXPECT_EQ(store::decipher("1039e008", "AB"), "hih") << "lower-case digits are read";
    EXPECT_EQ(store::decipher("1039E0081", "AB"), "hih") << "one extra character is ignored";
}

TEST(Cipher, BlankTextOrEmptyKeyGiveEmptyResults) {
    EXPECT_EQ(store::encipher("abc", ""), "");
    EXPECT_EQ(store::decipher(enc("abc"), ""), "");
    EXPECT_EQ(enc(" \t\r\n "), "");
    EXPECT_EQ(dec("   "), "");
}

TEST(Cipher, DamagedTextRaisesTheConversionError) {
    const std::string sealed = enc("hello");
    EXPECT_THROW(dec(sealed + "\r\n"), ConvertError);
    EXPECT_THROW(dec("AB"), ConvertError) << "a text shorter than three characters";
    EXPECT_THROW(dec("A"), ConvertError);
    EXPECT_THROW(dec("10ZZ"), ConvertError);
    EXPECT_THROW(dec("G039"), ConvertError) << "a damaged starting value";
    EXPECT_EQ(dec(sealed + "7"), "hello");
}

TEST(Cipher, CodesOutsideTheByteRangeComeBackModulo255) {
    // U+20AC (8364) comes back as 8364 mod 255 = 204; code 0 comes back as 255.
    EXPECT_EQ(dec(enc("\xE2\x82\xAC")), utf16ToUtf8(u"\u00CC"));
    // A starting value of 255 is the case of the next test, so draw until it is another one.
    auto encNot255 = [](const std::string& text) {
        std::string sealed;
        do sealed = enc(text);
        while (sealed.substr(0, 2) == "FF");
        return sealed;
    };
    const std::string zero(1, '\0');
    EXPECT_EQ(dec(encNot255(zero + "a")), utf16ToUtf8(u"\u00FF") + "a");
    EXPECT_EQ(dec(encNot255("\xC3\xBF")), "\xC3\xBF") << "255 survives after a value other than 255";
}

TEST(Cipher, ZeroAfterAPrecedingValueOf255ComesBackAsZero) {
    // Key "A" (65), starting value 0xFF: code 0 -> (0+255) mod 255 = 0, xor 65 = 0x41; deciphering
    // t = 65 xor 0x41 = 0, which is not above 255, so 0 + 255 - 255 = 0.
    const std::string out = store::decipher("FF41", "A");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace vorn
