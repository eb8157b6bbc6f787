/*
 * Checks how the ledger of applied updates is read and extended, and how the option file is
 * rewritten. The id tests hand JSON text straight to the functions; the others seed files in a
 * temporary installation, make the call and compare the bytes left on disk. TempInstall has to be
 * constructed before RecordAppliedUpdate is called, since that function takes no path and works on
 * the installation's own ledger.
 */
#include <gtest/gtest.h>

#include "client/ClientManager.h"
#include "common/Error.h"
#include "common/Json.h"
#include "update/Vorn.Atualizacao.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

TEST(Ledger, LastIdRules) {
    // The last array element alone decides: ids 9 and 4 give 4, not the maximum. A string counts
    // only if all of it is a number, and unreadable input gives -1.
    struct Case {
        const char* json;
        int id;
    } cases[] = {
        {R"([{"id":3},{"id":5}])", 5},       {"[]", -1},
        {R"([{"id":9},{"id":4}])", 4},       {R"([{"id":1},{"file":"x"}])", -1},
        {R"([{"id":"12"}])", 12},            {R"([{"id":"12a"}])", -1},
        {R"([1,2])", -1},                    {R"({"id":3})", -1},
        {"not json", -1},                    {"", -1},
        {R"([{"id":2.5}])", -1},             {R"([{"id":-4}])", -4},
    };
    for (const auto& c : cases) EXPECT_EQ(TClientManager::GetLastIDFromJSON(c.json), c.id) << c.json;

    EXPECT_FALSE(TClientManager::IsLastIDGreaterThan(R"([{"id":3},{"id":5}])", R"([{"id":3},{"id":5}])"));
    EXPECT_TRUE(TClientManager::IsLastIDGreaterThan(R"([{"id":7}])", "[]"));
    // Compares 4 with 5; the larger 9 earlier in the list has no say.
    EXPECT_FALSE(TClientManager::IsLastIDGreaterThan(R"([{"id":9},{"id":4}])", R"([{"id":5}])"));
    EXPECT_FALSE(TClientManager::IsLastIDGreaterThan("[]", "junk"));
}

TEST(Ledger, RecordRewritesIndentedCrLfInTheCodePage) {
    TempInstall install;
    install.Write("vorn/vorn.json", "[]");
    ASSERT_TRUE(RecordAppliedUpdate(1, "patch1.grf"));
    ASSERT_TRUE(RecordAppliedUpdate(2, "ação.vorn"));
    const std::string raw = install.Read("vorn/vorn.json");
    // The letters ç and ã must come out as the single bytes E7 and E3.
    EXPECT_EQ(raw,
              "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"patch1.grf\"\r\n    },\r\n"
              "    {\r\n        \"id\": 2,\r\n        \"file\": \"a\xE7\xE3o.vorn\"\r\n    }\r\n]\r\n");
    EXPECT_EQ(TClientManager::GetLastIDFromJSON(JsonCompact(ParseJson("[{\"id\":2}]"))), 2);
}

TEST(Ledger, RecordReadsAnyEncodingAndRefusesNonArrays) {
    TempInstall install;
    install.Write("vorn/vorn.json", "\xEF\xBB\xBF[{\"id\":1,\"file\":\"\xC3\xA9.grf\"}]");
    ASSERT_TRUE(RecordAppliedUpdate(2, "b"));
    EXPECT_NE(install.Read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos) << "UTF-8 with BOM read";

    // A lone E9 before a dot is not valid UTF-8, so this text can only be read as code page bytes.
    install.Write("vorn/vorn.json", "[{\"id\":1,\"file\":\"\xE9.grf\"}]");  // code page bytes
    ASSERT_TRUE(RecordAppliedUpdate(3, "c"));
    EXPECT_NE(install.Read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos);

    for (const char* bad : {R"({"id":1})", "garbage"}) {
        install.Write("vorn/vorn.json", bad);
        EXPECT_FALSE(RecordAppliedUpdate(4, "d"));
        EXPECT_EQ(install.Read("vorn/vorn.json"), bad);
    }
    // Recording does not create a missing ledger; it fails.
    std::filesystem::remove(install.Data() / "vorn.json");
    EXPECT_FALSE(RecordAppliedUpdate(5, "e"));
}

TEST(Ledger, OptionFile) {
    TempInstall install;
    const auto file = install.Data() / "optionEx.json";
    TClientManager::JsonMotorExtract(file, 0);
    EXPECT_EQ(install.Read("vorn/optionEx.json"), R"({"option":0})");
    // An existing "motor" key takes the new value, while é in another value is rewritten as an
    // ASCII escape.
    install.Write("vorn/optionEx.json", R"({"motor":3,"x":"é"})");
    TClientManager::JsonMotorExtract(file, 7);
    EXPECT_EQ(install.Read("vorn/optionEx.json"), R"({"motor":7,"x":"\u00e9"})");
    install.Write("vorn/optionEx.json", R"({"name":"v"})");
    TClientManager::JsonMotorExtract(file, 1);
    EXPECT_EQ(install.Read("vorn/optionEx.json"), R"({"name":"v","option":1})");
    // A missing file is created, but an existing one that is empty of keys, not an object or not
    // JSON raises.
    for (const char* bad : {"{}", "[1]", "nope"}) {
        install.Write("vorn/optionEx.json", bad);
        EXPECT_THROW(TClientManager::JsonMotorExtract(file, 1), Error) << bad;
    }
}

}  // namespace
}  // namespace vorn
