// Reading JSON: the plain texts the launcher reads most (lists, records) take a fast path, which
// must give exactly what the general parser gives, types of numbers included; every other text is
// the general parser's.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "common/Json.h"

namespace vorn {
namespace {

// The value's type at every level, beside its text: 5 and 5u print alike.
std::string shape(const Json& value) {
    std::string out = std::to_string(static_cast<int>(value.type()));
    if (value.is_structured())
        for (const auto& item : value.items()) out += "(" + item.key() + ":" + shape(item.value()) + ")";
    return out;
}

TEST(Json, PlainAndGeneralReadingsAgree) {
    const std::string deep256 = std::string(256, '[') + std::string(256, ']');
    const std::string deep257 = std::string(257, '[') + std::string(257, ']');
    const char* texts[] = {
        R"([{"id":1,"gfile":"u1.vorn","atype":"folder"},{"id":"2","engine":0,"mainGrf":"data.grf"}])",
        R"( [ { "id" : -4 , "x" : true , "y" : false , "z" : null } ] )",
        "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"a.grf\"\r\n    }\r\n]\r\n",
        R"({"a":[1,[2,[3,{}]],[]],"b":{}})",
        R"([0, -0, 123456789012345678, 1234567890123456789, 18446744073709551615, 1.5, 1e3, -1E-2])",
        R"(["\u00e9", "a\"b", "tab\there", "naïve", "\ud83d\ude00"])",
        R"({"body":{"message":"{\"status\":\"success\"}"},"path":"a\\b\/c","ends":"\b\f\n\r\t"})",
        R"({"a\"key":1})",
        R"(["\x"])",
        R"(["bad \)",
        "[\"\u0041\"]",
        R"({"id":1,"id":2})",  // a key twice: the general parser's rule
        R"([01])",
        R"([1,])",
        R"({"a":1,})",
        "[",
        "",
        "nul",
        "[-]",
        "[\"unterminated]",
        "1 2",
        "\"x\"",
        "42",
        deep256.c_str(),
        deep257.c_str(),
    };
    for (const char* text : texts) {
        const Json general = Json::parse(text, nullptr, false);
        const auto ours = tryParseJson(text);
        const bool tooDeep = std::string(text) == deep257;
        ASSERT_EQ(ours.has_value(), !general.is_discarded() && !tooDeep) << text;
        if (!ours) continue;
        EXPECT_EQ(ours->dump(), general.dump()) << text;
        EXPECT_EQ(shape(*ours), shape(general)) << text;
        EXPECT_EQ(parseJson(text).dump(), general.dump()) << text;
    }
    EXPECT_THROW(parseJson("[1,]"), Error);
    EXPECT_THROW(parseJson(deep257), Error);
}

}  // namespace
}  // namespace vorn
