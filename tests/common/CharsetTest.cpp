// Web pages' character sets read through the system's converter (iconv, or Windows' code pages).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/CodePage.h"

namespace vorn::platform {
namespace {

TEST(DecodeCharset, NamedSetsAsWebPagesWriteThem) {
    const struct {
        const char* charset;
        std::string bytes;
        std::optional<std::string> utf8;
    } cases[] = {
        {"windows-1252", "Caf\xe9 \x80", "Caf\xc3\xa9 \xe2\x82\xac"},
        {"WINDOWS-1252", "\xe9", "\xc3\xa9"},
        {"ISO-8859-1", "\xe9", "\xc3\xa9"},
        {"iso-8859-15", "\xa4", "\xe2\x82\xac"},
        {"Shift_JIS", "\x82\xa0", "\xe3\x81\x82"},
        {"utf-8", "\xc3\xa9", "\xc3\xa9"},
        {"no-such-set", "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(decodeCharset(c.bytes, c.charset), c.utf8);
    }
}

}  // namespace
}  // namespace vorn::platform
