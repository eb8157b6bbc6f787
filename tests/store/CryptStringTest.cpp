#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/Error.h"
#include "common/Text.h"
#include "store/CryptString4D.h"

namespace vorn {
namespace {

std::string Enc(const std::string& s) { return TCryptString::Crypt("C", s, ConfigKey()); }
std::string Dec(const std::string& s) { return TCryptString::Crypt("D", s, ConfigKey()); }

TEST(CryptString, KeyIsTheBuildSettingShape) {
    const std::string& key = ConfigKey();
    ASSERT_EQ(key.size(), 65u);
    EXPECT_EQ(std::count(key.begin(), key.end(), ' '), 1);
}

TEST(CryptString, RoundTripsEveryCodeFrom1To254) {
    std::u16string all;
    for (char16_t c = 1; c <= 254; ++c) all += c;
    const std::string text = Utf16ToUtf8(all);
    const std::string enc = Enc(text);
    ASSERT_EQ(enc.size(), 2 + 2 * all.size());
    for (char c : enc) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << enc;
    EXPECT_EQ(Dec(enc), text);
}

TEST(CryptString, KeepsSurroundingBlanksAndNonAscii) {
    for (std::string text : {" a b ", "ação", "{\"PID\":\"42\"}", "x"}) EXPECT_EQ(Dec(Enc(text)), text);
}

TEST(CryptString, EachCallDrawsANewStartingValue) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto e = Enc("same text");
        EXPECT_EQ(Dec(e), "same text");
        seen.insert(e);
    }
    EXPECT_GT(seen.size(), 1u);
}

// Worked by hand: key "AB", starting value 0x10. 'h' (104): (104+16) mod 255 = 120, xor 'A' = 0x39;
// 'i' (105): (105+0x39) mod 255 = 162, xor 'B' = 0xE0; 'h' again with 'A' (the key restarts):
// (104+0xE0) mod 255 = 73, xor 65 = 0x08.
TEST(CryptString, DeciphersAKnownVectorAndReusesTheKeyCyclically) {
    EXPECT_EQ(TCryptString::Crypt("D", "1039E008", "AB"), "hih");
    EXPECT_EQ(TCryptString::Crypt("D", "1039e008", "AB"), "hih") << "lower-case digits are read";
    EXPECT_EQ(TCryptString::Crypt("D", "1039E0081", "AB"), "hih") << "one extra character is ignored";
}

TEST(CryptString, ActionAndBlankSourceGiveEmptyResults) {
    EXPECT_EQ(TCryptString::Crypt("c", "abc", ConfigKey()), "");
    EXPECT_EQ(TCryptString::Crypt("d", Enc("abc"), ConfigKey()), "");
    EXPECT_EQ(TCryptString::Crypt("X", "abc", ConfigKey()), "");
    EXPECT_EQ(Enc(" \t\r\n "), "");
    EXPECT_EQ(Dec("   "), "");
}

TEST(CryptString, DamagedTextRaisesTheConversionError) {
    const std::string enc = Enc("hello");
    EXPECT_THROW(Dec(enc + "\r\n"), ConvertError);
    EXPECT_THROW(Dec("AB"), ConvertError) << "a text shorter than three characters";
    EXPECT_THROW(Dec("A"), ConvertError);
    EXPECT_THROW(Dec("10ZZ"), ConvertError);
    EXPECT_THROW(Dec("G039"), ConvertError) << "a damaged starting value";
    EXPECT_EQ(Dec(enc + "7"), "hello");
}

TEST(CryptString, CodesOutsideTheByteRangeComeBackModulo255) {
    // U+20AC (8364) comes back as 8364 mod 255 = 204; code 0 comes back as 255.
    EXPECT_EQ(Dec(Enc("\xE2\x82\xAC")), Utf16ToUtf8(u"\u00CC"));
    // A starting value of 255 is the case of the next test, so draw until it is another one.
    auto encNot255 = [](const std::string& text) {
        std::string enc;
        do enc = Enc(text);
        while (enc.substr(0, 2) == "FF");
        return enc;
    };
    const std::string zero(1, '\0');
    EXPECT_EQ(Dec(encNot255(zero + "a")), Utf16ToUtf8(u"\u00FF") + "a");
    EXPECT_EQ(Dec(encNot255("\xC3\xBF")), "\xC3\xBF") << "255 survives after a value other than 255";
}

TEST(CryptString, ZeroAfterAPrecedingValueOf255ComesBackAsZero) {
    // Key "A" (65), starting value 0xFF: code 0 -> (0+255) mod 255 = 0, xor 65 = 0x41; deciphering
    // t = 65 xor 0x41 = 0, which is not above 255, so 0 + 255 - 255 = 0.
    const std::string out = TCryptString::Crypt("D", "FF41", "A");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], '\0');
}

}  // namespace
}  // namespace vorn
