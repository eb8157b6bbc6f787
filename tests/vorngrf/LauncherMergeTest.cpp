// The launcher's update run with our real GRF components in the data folder.
#include <gtest/gtest.h>

#include "Grf.h"
#include "common/Json.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/UpdateRun.h"
#include "update/VornArchive.h"

namespace vorn {
namespace {

// Packs a folder holding a single file and returns the archive's bytes, ready to be written as the
// main archive or served as an update. The folder is named after the archive, so each call in a
// test needs its own name, or files from an earlier call would be packed as well.
std::string packedGrf(const test::TempDir& dir, const std::string& name, const std::string& file,
                      const std::string& content) {
    // On Windows the backslash in a name such as data\a.txt separates folders, while elsewhere it
    // is part of the file name. The tests look for the entry as data\a.txt either way.
    test::writeBytes(dir.path() / name / file, content);
    vorngrf::pack(dir.path() / name, dir.path() / (name + ".grf"));
    return test::readBytes(dir.path() / (name + ".grf"));
}

// The first update replaces an entry through engine 0 and the second adds one through engine 1. If
// either were skipped, a.txt would still read A0 or b.txt would come back empty.
TEST(LauncherMerge, BothEnginesApplyRealGrfUpdates) {
    test::TempInstall install;
    test::TempDir dir;
    test::installGrfTool(install.data());
    // The main archive has to be in place before the run, since the updates are checked by what
    // they change in it.
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));

    test::UpdateServer server;
    server.setList(
        R"([{"id":1,"gfile":"p1.grf","atype":"grf","engine":0},{"id":2,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    std::map<std::string, std::string> contents;
    const auto main = install.root() / "data.grf";
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    // The recorded fingerprint must belong to the archive after the last merge. One left from an
    // earlier state would differ from the file.
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
    // Applied downloads must not stay behind in the program folder.
    EXPECT_FALSE(install.exists("p1.grf"));
    EXPECT_FALSE(install.exists("p2.grf"));
}

// A program folder with accents and blanks, as "C:\Jogos\Ação Online" on a player's machine: a
// .vorn update with an accented entry name, GRF merges through both engines, the ledger and the
// main archive's record.
TEST(LauncherMerge, AnAccentedProgramFolderWorksEndToEnd) {
    // Accented text goes through pathFromText because on Windows a path made from a plain char
    // string is read in the system's 8-bit code page, which would garble UTF-8 text.
    const std::filesystem::path below = std::filesystem::path("Jogos") / platform::pathFromText("Ação Online");
    test::TempInstall install(below);
    test::TempDir dir;
    test::installGrfTool(install.data());
    test::writeBytes(install.root() / "data.grf", packedGrf(dir, "base", "data\\a.txt", "A0"));
    test::writeBytes(dir.path() / "folder" / "data" / platform::pathFromText("ação.txt"), "acentuado");
    // The contents of "folder" are packed, so the entry starts at data and lands in the data
    // folder of the installation.
    update::VornArchive::pack(dir.path() / "folder", dir.path() / "acentos.vorn");

    test::UpdateServer server;
    // The two raw strings join into one JSON array, and the comma between updates 2 and 3 is at
    // the end of the first string.
    server.setList(
        R"([{"id":1,"gfile":"acentos.vorn","atype":"folder"},{"id":2,"gfile":"p1.grf","atype":"grf","engine":0},)"
        R"({"id":3,"gfile":"p2.grf","atype":"grf","engine":1}])");
    server.setFile("acentos.vorn", test::readBytes(dir.path() / "acentos.vorn"));
    server.setFile("p1.grf", packedGrf(dir, "p1", "data\\a.txt", "A1"));
    server.setFile("p2.grf", packedGrf(dir, "p2", "data\\b.txt", "B2"));

    update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    const auto events = test::runAndRecord(run);
    EXPECT_EQ(run.state(), update::UpdateRun::RunState::UpToDate) << ::testing::PrintToString(events);

    EXPECT_EQ(test::readBytes(install.root() / "data" / platform::pathFromText("ação.txt")), "acentuado");
    std::map<std::string, std::string> contents;
    const auto main = install.root() / "data.grf";
    for (const auto& e : vorngrf::readArchive(main).entries) contents[e.name] = vorngrf::loadContent(main, e);
    EXPECT_EQ(contents["data\\a.txt"], "A1");
    EXPECT_EQ(contents["data\\b.txt"], "B2");
    // The ledger must name each update once and in the order of the list. Comparing whole vectors
    // makes a missing, repeated or reordered id fail, and ids are compared as text.
    std::vector<std::string> ids;
    for (const auto& e : parseJson(install.read("vorn/vorn.json"))) ids.push_back(jsonValueText(e["id"]));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"), store::fileFingerprint(main));
}

}  // namespace
}  // namespace vorn
