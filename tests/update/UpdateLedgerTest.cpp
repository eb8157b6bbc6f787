/*
 * Checks the ledger functions of the update namespace: which id counts as the last one, how two
 * lists are compared, and what recording an update leaves in vorn/vorn.json. The recording tests
 * seed the ledger in a temporary installation and then compare raw bytes, so layout, line ends and
 * encoding are all part of the expected result.
 */
#include <gtest/gtest.h>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GameClient.h"
#include "support/TempInstall.h"
#include "update/UpdateLedger.h"
#include "update/UpdateRun.h"

namespace vorn {
namespace {

using test::TempInstall;

// An element without an id in last place gives -1 even when an earlier one has id 1. Negative ids
// are returned as they are, so -1 can stand for "none" only where real ids are not negative.
TEST(Ledger, LastIdRules) {
    struct Case {
        const char* json;
        int id;
    } cases[] = {
        {R"([{"id":3},{"id":5}])", 5},
        {"[]", -1},
        {R"([{"id":9},{"id":4}])", 4},
        {R"([{"id":1},{"file":"x"}])", -1},
        {R"([{"id":"12"}])", 12},
        {R"([{"id":"12a"}])", -1},
        {R"([1,2])", -1},
        {R"({"id":3})", -1},
        {"not json", -1},
        {"", -1},
        {R"([{"id":2.5}])", -1},
        {R"([{"id":-4}])", -4},
    };
    for (const auto& c : cases) EXPECT_EQ(update::lastIdOf(c.json), c.id) << c.json;

    EXPECT_FALSE(update::isLastIdGreater(R"([{"id":3},{"id":5}])", R"([{"id":3},{"id":5}])"));
    // The empty list counts as -1, so 7 is greater.
    EXPECT_TRUE(update::isLastIdGreater(R"([{"id":7}])", "[]"));
    EXPECT_FALSE(update::isLastIdGreater(R"([{"id":9},{"id":4}])", R"([{"id":5}])"));
    // Both sides read as -1, and equal ids are not greater.
    EXPECT_FALSE(update::isLastIdGreater("[]", "junk"));
}

TEST(Ledger, RecordRewritesIndentedCrLfInTheCodePage) {
    TempInstall install;
    install.write("vorn/vorn.json", "[]");
    ASSERT_TRUE(update::recordAppliedUpdate(1, "patch1.grf"));
    ASSERT_TRUE(update::recordAppliedUpdate(2, "ação.vorn"));
    const std::string raw = install.read("vorn/vorn.json");
    EXPECT_EQ(raw,
              "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"patch1.grf\"\r\n    },\r\n"
              "    {\r\n        \"id\": 2,\r\n        \"file\": \"a\xE7\xE3o.vorn\"\r\n    }\r\n]\r\n");
    EXPECT_EQ(update::lastIdOf(jsonCompact(parseJson("[{\"id\":2}]"))), 2);
}

TEST(Ledger, RecordReadsAnyEncodingAndRefusesNonArrays) {
    TempInstall install;
    // The bytes C3 A9 are é in UTF-8; after the rewrite the same letter is the one byte E9.
    install.write("vorn/vorn.json", "\xEF\xBB\xBF[{\"id\":1,\"file\":\"\xC3\xA9.grf\"}]");
    ASSERT_TRUE(update::recordAppliedUpdate(2, "b"));
    EXPECT_NE(install.read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos) << "UTF-8 with BOM read";

    install.write("vorn/vorn.json", "[{\"id\":1,\"file\":\"\xE9.grf\"}]");  // code page bytes
    ASSERT_TRUE(update::recordAppliedUpdate(3, "c"));
    EXPECT_NE(install.read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos);

    // A refused ledger must keep its bytes, whether it is valid JSON of the wrong kind or no JSON.
    for (const char* bad : {R"({"id":1})", "garbage"}) {
        install.write("vorn/vorn.json", bad);
        EXPECT_FALSE(update::recordAppliedUpdate(4, "d"));
        EXPECT_EQ(install.read("vorn/vorn.json"), bad);
    }
    std::filesystem::remove(install.data() / "vorn.json");
    EXPECT_FALSE(update::recordAppliedUpdate(5, "e"));
}

}  // namespace
}  // namespace vorn
