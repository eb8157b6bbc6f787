// The launcher's update run with our real GRF components in the data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Grf.h"
#include "common/Json.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/Language.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/UpdateRun.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

// Writes one file under dir/name, packs that folder into name.grf beside it and returns the
// archive's bytes. The folder is not cleared first, so a second call with the same name and
// another file would pack both. name.grf stays on disk, which the one-pass test uses to build its
// expected archive.
std::string packedGrf(const test::TempDir& dir, const std::string& name, const std::string& file,
                      const std::string& content) {
    test::writeBytes(dir.path() / name / file, content);
    vorngrf::pack(dir.path() / name, dir.path() / (name + ".grf"));
    return test::readBytes(dir.path() / (name + ".grf"));
}

// One update per engine goes into the same archive: p1 replaces the entry the base has, p2 adds
// one. The second merge therefore has to work on what the first left.
TEST(LauncherMerge, BothEnginesApplyRealGrfUpdates) {
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));

    test::UpdateServer server;
    server.setList(
        R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0},{"id":2,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    // The state is asked for only after this call has taken the run to its end. The recorded
    // events are printed if the state is wrong.
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    // Entries are compared by name and content. An entry that is missing reads as an empty string
    // here, so the checks below fail instead of throwing.
    std::map<std::string, std::string> contents;
    const auto main = install.root() / "data.grf";
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    // The record must describe the archive after the second merge; a fingerprint taken after p1
    // alone would not match.
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
    EXPECT_FALSE(install.exists("p1.grf"));
    EXPECT_FALSE(install.exists("p2.grf"));
}

// Consecutive GRF updates of the library engine into one archive are merged in one pass each
// run of them: the archive ends byte for byte as one-pass merges of those runs leave it (one
// table per run of updates, not per update), and every update is recorded in list order.
TEST(LauncherMerge, ConsecutiveUpdatesIntoOneArchiveAreMergedInOnePass) {
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfTool(install.data());
    // Kept in a variable because the expected archive further down must start from the very same
    // bytes.
    const std::string base = packedGrf(dir, "base", "data\\a.txt", "A0");
    test::writeBytes(install.root() / "data.grf", base);
    test::writeBytes(dir.path() / "folder" / "n.txt", "N");
    update::VornArchive::pack(dir.path() / "folder", dir.path() / "n.vorn");

    test::UpdateServer server;
    std::string list = "[";
    // Update name and the entry it writes; an empty entry marks the folder update. The list
    // position gives the id, 1 to 7. p3 names p1's entry in capitals, to show that names match
    // regardless of case, and p6 overwrites what p2 wrote in an earlier group.
    const std::vector<std::pair<std::string, std::string>> updates = {
        {"p1", "data\\a.txt"}, {"p2", "data\\b.txt"}, {"p3", "data\\A.TXT"}, {"n", ""},
        {"p5", "data\\c.txt"}, {"p6", "data\\b.txt"}, {"p7", "data\\d.txt"},
    };
    for (size_t i = 0; i < updates.size(); ++i) {
        const auto& [name, entry] = updates[i];
        const std::string id = std::to_string(i + 1);
        // The folder update has id 4, between p3 and p5, and so ends the first group although both
        // its neighbours use the library engine.
        if (entry.empty()) {
            list += R"({"id":)" + id + R"(,"gfile":"n.vorn","atype":"folder"},)";
            server.setFile("n.vorn", test::readBytes(dir.path() / "n.vorn"));
            continue;
        }
        // p7 goes through the program: a group of its own.
        list += R"({"id":)" + id + R"(,"gfile":")" + name + R"(.grf","atype":"grf","engine":)" +
                (name == "p7" ? "1" : "0") + "},";
        // The entry's content is the update's own name, so the final archive tells which update
        // wrote each entry last.
        server.setFile(name + ".grf", packedGrf(dir, name, entry, name));
    }
    // Each item was added with a comma after it; the last comma becomes the closing bracket. With
    // no updates this would overwrite the opening bracket instead.
    list.back() = ']';
    server.setList(list);

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    // The archives packedGrf left in the temporary folder, the same bytes the server handed out.
    const auto p = [&](const std::string& name) { return dir.path() / (name + ".grf"); };
    test::writeBytes(dir.path() / "expected.grf", base);
    // The expected archive is built by the same grouping: p1 to p3, then p5 and p6, then p7 alone.
    // Merging all of them in one call, or each by itself, would give the same contents but not the
    // same bytes.
    vorngrf::mergeMany(dir.path() / "expected.grf", {p("p1"), p("p2"), p("p3")});
    vorngrf::mergeMany(dir.path() / "expected.grf", {p("p5"), p("p6")});
    vorngrf::merge(dir.path() / "expected.grf", p("p7"));
    EXPECT_EQ(test::readBytes(install.root() / "data.grf"), test::readBytes(dir.path() / "expected.grf"));
    const auto main = install.root() / "data.grf";
    std::map<std::string, std::string> contents;
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    // Comparing the whole map also catches entries too many, such as data\a.txt still standing
    // beside data\A.TXT.
    EXPECT_EQ(contents,
              (std::map<std::string, std::string>{
                  {"data\\A.TXT", "p3"}, {"data\\b.txt", "p6"}, {"data\\c.txt", "p5"}, {"data\\d.txt", "p7"}}));
    EXPECT_EQ(install.read("n.txt"), "N");
    // Each update has its own ledger entry, in list order, though p1 to p3 were merged together.
    std::vector<std::string> ids;
    for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
    // The status line of a group names its first and last file and how many it holds, here 3.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "status 90 " + store::languageText("135", "eng.json") + " p1.grf - p3.grf (3)"),
              events.end())
        << ::testing::PrintToString(events);
    // is_empty throws on a missing path, so the staging folder itself has to remain.
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging"));
}

// One update of a group that cannot be merged fails the whole group: the archive stays byte for
// byte as it was, none of the group is recorded (the update before the group is), the refused
// update is named, and the next run applies them all once the server has it right.
TEST(LauncherMerge, AGroupWithAnUpdateThatCannotBeMergedAppliesNoneOfIt) {
    // The bad update, p2, stands between two good ones, so the test covers both a member already
    // accepted before the refusal and one still to come.
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));
    test::writeBytes(dir.path() / "folder" / "n.txt", "N");
    update::VornArchive::pack(dir.path() / "folder", dir.path() / "n.vorn");
    test::UpdateServer server;
    server.setList(
        R"([{"id":1,"gfile":"n.vorn","atype":"folder"},{"id":2,"gfile":"p1.grf","atype":"grf","engine":0},)"
        R"({"id":3,"gfile":"p2.grf","atype":"grf","engine":0},{"id":4,"gfile":"p3.grf","atype":"grf","engine":0}])");
    server.setFile("n.vorn", test::readBytes(dir.path() / "n.vorn"));
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    // At 64 bytes the text is longer than a header, so its length alone gives no reason to refuse
    // it.
    server.setFile("p2.grf", "not an archive, but long enough for the 46 bytes of a GRF header");
    server.setFile("p3.grf", packedGrf(dir, "p3", "data\\c.txt", "C3"));
    const std::string before = install.read("data.grf");

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::Stopped);
    EXPECT_EQ(install.read("data.grf"), before);
    std::vector<std::string> ids;
    for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
    EXPECT_EQ(ids, std::vector<std::string>{"1"});
    // The reports of a failed merge, as a single one makes them, closing line included.
    std::vector<std::string> errors;
    // rfind with position 0 matches only at the start of the string. The order of events is kept,
    // so the comparison below checks the order and number of errors too.
    for (const auto& e : events)
        if (e.rfind("error", 0) == 0) errors.push_back(e);
    const std::string failed = "error 0 " + store::languageText("113", "eng.json") + ": (p2.grf)";
    EXPECT_EQ(errors,
              (std::vector<std::string>{
                  failed, "error 0 " + store::languageText("112", "eng.json") + " - (p2.grf) - [Cod. 16]", failed}))
        << ::testing::PrintToString(events);
    // With staging empty, no refused p2.grf is left there for the next run to pick up in place of
    // the corrected one.
    EXPECT_TRUE(std::filesystem::is_empty(install.data() / "staging"));
    EXPECT_FALSE(install.exists("vorn/grfmerge.pending"));

    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));
    // The ledger holds only id 1 at this point, so this run has the whole group still to apply.
    update::UpdateRun again({server.url(), "data.grf", "eng.json"});
    test::runAndRecord(again);
    EXPECT_EQ(again.state(), update::UpdateRun::RunState::UpToDate);
    const auto main = install.root() / "data.grf";
    std::map<std::string, std::string> contents;
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents, (std::map<std::string, std::string>{
                            {"data\\a.txt", "A1"}, {"data\\b.txt", "B2"}, {"data\\c.txt", "C3"}}));
}

// A program folder with accents and blanks, as "C:\Jogos\Ação Online" on a player's machine: a
// .vorn update with an accented entry name, GRF merges through both engines, the ledger and the
// main archive's record.
TEST(LauncherMerge, AnAccentedProgramFolderWorksEndToEnd) {
    // Built straight from the narrow literal, the path would be read in the system's code page on
    // Windows, where accents can come out wrong.
    const std::filesystem::path below = std::filesystem::path("Jogos") / platform::pathFromText("Ação Online");
    test::TempInstall install(below);
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));
    test::writeBytes(dir.path() / "folder" / "data" / platform::pathFromText("ação.txt"), "acentuado");
    update::VornArchive::pack(dir.path() / "folder", dir.path() / "acentos.vorn");

    test::UpdateServer server;
    // Engine 0 and then 1, so that both the library and the separate program have to open an
    // archive below the accented folder.
    server.setList(
        R"([{"id":1,"gfile":"acentos.vorn","atype":"folder"},{"id":2,"gfile":"p1.grf","atype":"grf","engine":0},)"
        R"({"id":3,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.setFile("acentos.vorn", test::readBytes(dir.path() / "acentos.vorn"));
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    // The entry unpacks into the folder data, which lies beside the archive data.grf.
    EXPECT_EQ(test::readBytes(install.root() / "data" / platform::pathFromText("ação.txt")), "acentuado");
    std::map<std::string, std::string> contents;
    const auto main = install.root() / "data.grf";
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    std::vector<std::string> ids;
    for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
}

}  // namespace
}  // namespace vorn
