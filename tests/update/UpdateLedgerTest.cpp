/*
 * Exercises the update ledger, the JSON array of applied updates in vorn/vorn.json, through the
 * free functions lastIdOf, isLastIdGreater and recordAppliedUpdate and through the UpdateLedger
 * object. The tests that touch the disk write a chosen ledger text into a temporary installation,
 * record or append entries, then read the file back. Files are compared as raw bytes where layout
 * and encoding matter, and as parsed JSON where the entries do.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GameClient.h"
#include "platform/Files.h"
#include "support/TempInstall.h"
#include "update/UpdateLedger.h"
#include "update/UpdateRun.h"

namespace vorn {
namespace {

using test::TempInstall;

// The last element decides, not the largest id: ids 9 then 4 give 4. An id written as text counts
// when the whole text is a number, so "12" gives 12 but "12a" gives -1. A result below zero is not
// always a failure, as -4 comes back unchanged.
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

    // The comparison is strict, so equal last ids mean nothing new. An empty or unreadable text
    // counts as -1, which makes 7 greater than "[]" but leaves "[]" and "junk" equal. In the third
    // check 4 is compared with 5, and the earlier 9 plays no part.
    EXPECT_FALSE(update::isLastIdGreater(R"([{"id":3},{"id":5}])", R"([{"id":3},{"id":5}])"));
    EXPECT_TRUE(update::isLastIdGreater(R"([{"id":7}])", "[]"));
    EXPECT_FALSE(update::isLastIdGreater(R"([{"id":9},{"id":4}])", R"([{"id":5}])"));
    EXPECT_FALSE(update::isLastIdGreater("[]", "junk"));
}

TEST(Ledger, RecordRewritesIndentedCrLfInTheCodePage) {
    TempInstall install;
    install.write("vorn/vorn.json", "[]");
    ASSERT_TRUE(update::recordAppliedUpdate(1, "patch1.grf"));
    ASSERT_TRUE(update::recordAppliedUpdate(2, "ação.vorn"));
    const std::string raw = install.read("vorn/vorn.json");
    // The name goes in as UTF-8 and must come out with one byte per accented letter, E7 and E3.
    // The comparison covers the whole file, so indentation, CR LF line ends and the final line end
    // are fixed too.
    EXPECT_EQ(raw,
              "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"patch1.grf\"\r\n    },\r\n"
              "    {\r\n        \"id\": 2,\r\n        \"file\": \"a\xE7\xE3o.vorn\"\r\n    }\r\n]\r\n");
    EXPECT_EQ(update::lastIdOf(jsonCompact(parseJson("[{\"id\":2}]"))), 2);
}

TEST(Ledger, RecordReadsAnyEncodingAndRefusesNonArrays) {
    TempInstall install;
    install.write("vorn/vorn.json", "\xEF\xBB\xBF[{\"id\":1,\"file\":\"\xC3\xA9.grf\"}]");
    ASSERT_TRUE(update::recordAppliedUpdate(2, "b"));
    EXPECT_NE(install.read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos) << "UTF-8 with BOM read";

    // A lone E9 byte followed by a dot is not valid UTF-8, so the reader has to take this text as
    // code page bytes. The letter must then survive the rewrite unchanged.
    install.write("vorn/vorn.json", "[{\"id\":1,\"file\":\"\xE9.grf\"}]");  // code page bytes
    ASSERT_TRUE(update::recordAppliedUpdate(3, "c"));
    EXPECT_NE(install.read("vorn/vorn.json").find("\"\xE9.grf\""), std::string::npos);

    // A refused ledger keeps its bytes: the call returns false before anything is written over the
    // old text.
    for (const char* bad : {R"({"id":1})", "garbage"}) {
        install.write("vorn/vorn.json", bad);
        EXPECT_FALSE(update::recordAppliedUpdate(4, "d"));
        EXPECT_EQ(install.read("vorn/vorn.json"), bad);
    }
    std::filesystem::remove(install.data() / "vorn.json");
    EXPECT_FALSE(update::recordAppliedUpdate(5, "e"));
}

// A ledger in the launcher's own layout is read by its ids alone; any other text (a near miss
// of that layout included) by the general reading. Both give the same ids and last id, and an
// append leaves the same file either way.
TEST(Ledger, TheLaunchersLayoutAndAnyOtherReadAlike) {
    const std::string canonical =
        "[\r\n    {\r\n        \"id\": 1,\r\n        \"file\": \"a.grf\"\r\n    },\r\n"
        "    {\r\n        \"id\": 7,\r\n        \"file\": \"b c.vorn\"\r\n    }\r\n]\r\n";
    // Swaps the first occurrence of a piece of the canonical text. The piece must be present,
    // because replace throws out_of_range when find returns npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = canonical;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The number 99999999999 does not fit an int, so that entry counts as not applied and the last
    // id falls back to 1, the entry before it.
    struct Case {
        std::string text;
        std::vector<int> ids;  // applied
        int lastId;
    } cases[] = {
        {canonical, {1, 7}, 7},
        {R"([{"id":1,"file":"a.grf"},{"id":7,"file":"b c.vorn"}])", {1, 7}, 7},
        {replaced("\"id\": 7", "\"id\": 07"), {1}, 1},  // not JSON: set aside, nothing applied
        {replaced("\"id\": 7", "\"id\": \"7\""), {1, 7}, 7},
        {replaced("b c.vorn", "b\\\"c.vorn"), {1, 7}, 7},
        {replaced("b c.vorn", "a\xC3\xA7\xC3\xA3o.vorn"), {1, 7}, 7},
        {replaced("\r\n]\r\n", "\r\n]"), {1, 7}, 7},
        {replaced("\"file\": \"b c.vorn\"", "\"file\": \"b c.vorn\",\r\n        \"extra\": 1"), {1, 7}, 7},
        {replaced("\"id\": 7", "\"id\": 99999999999"), {1}, 1},
    };
    for (const auto& c : cases) {
        TempInstall install;
        install.write("vorn/vorn.json", c.text);
        auto ledger = update::UpdateLedger::open();
        // Among these cases this is true for the id written 07, since JSON allows no leading zero.
        // It overrides the expected ids and last id of that row.
        const bool notJson = !tryParseJson(c.text);
        for (int id : {1, 7}) {
            const bool applied = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end() && !notJson;
            EXPECT_EQ(ledger.contains(id), applied) << c.text << " id " << id;
        }
        EXPECT_EQ(ledger.lastId(), notJson ? -1 : c.lastId) << c.text;
        ledger.append({{8, "n.grf"}});
        // The file is in the code page, so it is decoded before parsing; the row with accented
        // letters would otherwise hand the parser invalid UTF-8.
        const Json written = parseJson(platform::decodeText(install.read("vorn/vorn.json")));
        ASSERT_TRUE(written.is_array()) << c.text;
        EXPECT_EQ(written.back(), (Json{{"id", 8}, {"file", "n.grf"}})) << c.text;
        // Two old entries plus the new one make 3, even where an old id was unusable: such an
        // entry stays in the file. A ledger set aside starts again with the new entry alone.
        EXPECT_EQ(written.size(), notJson ? 1u : 3u) << c.text;
        EXPECT_TRUE(update::UpdateLedger::open().contains(8));
    }
}

// An append to a ledger read in the launcher's layout that fails leaves everything before it: the
// next group rewrites the whole ledger from what was read, not only from what was appended.
TEST(Ledger, AFailedAppendToTheLaunchersLayoutLosesNothing) {
    TempInstall install;
    install.write("vorn/vorn.json", "[]");
    update::UpdateLedger::open().append({{1, "a.grf"}, {2, "b.grf"}});  // now in the launcher's layout
    auto ledger = update::UpdateLedger::open();
    // The hook stays in force until it is replaced, so it is cleared before the next append.
    // EXPECT_THROW lets the test go on when it fails, which keeps that clearing reachable.
    platform::setWriteFailureInjection([](const std::filesystem::path& p) { return p.filename() == "vorn.json"; });
    EXPECT_THROW(ledger.append({{3, "c.grf"}}), IoError);
    platform::setWriteFailureInjection({});
    EXPECT_FALSE(ledger.contains(3));
    ledger.append({{4, "d.grf"}});
    std::vector<int> ids;
    for (const auto& e : parseJson(platform::decodeText(install.read("vorn/vorn.json"))))
        ids.push_back(e["id"].get<int>());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 4}));
}

}  // namespace
}  // namespace vorn
