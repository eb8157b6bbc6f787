// vorn-tool site: a site laid out, filled and checked by commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Zip.h"
#include "store/Fingerprint.h"
#include "support/Interactive.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::runTool;

// The first 24 bytes of a PNG picture of the given size: all a size check reads.
std::string pngHeader(int width, int height) {
    // The eight signature bytes that open a PNG file.
    std::string b = "\x89PNG\r\n\x1a\n";
    // The explicit length 8 is needed because the literal starts with a zero byte, at which a
    // plain C string would end. 0x0d is the length of the IHDR data, 13 bytes: four for the width,
    // four for the height and the five added at the end.
    b += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores numbers with the high byte first, so 1200 (0x4B0) becomes 00 00 04 B0. The width
    // lands at offset 16 and the height at offset 20.
    for (int v : {width, height})
        for (int shift : {24, 16, 8, 0}) b += static_cast<char>((v >> shift) & 0xFF);
    // Completes the 13 IHDR bytes. No checksum or pixel data follows, so the result serves for
    // reading a size and not for decoding.
    return b + std::string("\x08\x06\0\0\0", 5);
}

// Gives each test a site that already passes the check, so a test need only add the one thing it
// is about. The work goes through the tool's own commands where a command exists, and through
// direct file writes where an operator would edit or copy by hand.
class SiteCommands : public ::testing::Test {
protected:
    // The order matters: init refuses a folder that holds anything, so it must run before the
    // module and the background are put in place.
    void SetUp() override {
        // The address is only text to these tests, as no server is started here. It becomes the
        // site's URL_BASE, and the addresses expected later, such as the one ending in
        // /fix/skin.zip, are built on it.
        ASSERT_EQ(runTool({"site", "init", site().string(), "--url", "http://127.0.0.1:9"}).status, 0);
        // What an operator adds: the game's module with its fingerprint, a background of the window's size.
        test::writeBytes(dir.path() / "vornsecurity.dll", "MODULE");
        ASSERT_EQ(runTool({"site", "set-module", site().string(), (dir.path() / "vornsecurity.dll").string()}).status,
                  0);
        // 1200 x 720 is the window size that the check compares the background with; another size
        // is reported as a problem.
        test::writeBytes(site() / "img" / "bg.png", pngHeader(1200, 720));
    }
    // The site is a subfolder, so that keys, packs and source folders can lie beside it in the
    // same temporary folder without becoming part of what is checked or signed.
    fs::path site() const { return dir.path() / "site"; }
    // Takes a flat list of key, value, key, value and hands it to `config put`, because these
    // files are not plain text that a test could edit directly. A failed ASSERT here ends only
    // this helper, not the test that called it.
    void put(const std::vector<std::string>& pairs, const std::string& file = "config.json") {
        std::vector<std::string> args = {"config", "put", (site() / file).string()};
        args.insert(args.end(), pairs.begin(), pairs.end());
        ASSERT_EQ(runTool(args).status, 0);
    }
    // Returns the result without judging it, since some callers expect status 0 and others status
    // 1. Extra arguments go after the site folder, as with --public-key.
    test::ToolResult check(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"site", "check", site().string()};
        args.insert(args.end(), more.begin(), more.end());
        return runTool(args);
    }
    // The test framework builds a new fixture object for each test, so no site is shared between
    // tests.
    test::TempDir dir;
};

TEST_F(SiteCommands, InitLaysOutASiteThatIsReadyOnceTheModuleIsThere) {
    // None of these is written by the fixture itself, so they have to come from the init and
    // set-module commands.
    for (const char* file : {"config.json", "vorn.style", "version.json", "status.txt", "updatelist.json",
                             "listfix.json", "archives.json", "news/index.html"})
        EXPECT_TRUE(fs::exists(site() / file)) << file;
    // No key is given and nothing has been signed: an unsigned site still counts as ready.
    const auto ready = check();
    EXPECT_EQ(ready.status, 0) << ready.out;
    EXPECT_NE(ready.out.find("the site is ready"), std::string::npos) << ready.out;
    // A folder that holds something is never written into.
    const auto again = runTool({"site", "init", site().string()});
    // The fixture has already filled this folder, so the second init must fail.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("not empty"), std::string::npos) << again.err;
}

// Each mistake an operator can make is named; the site is ready again once it is mended.
TEST_F(SiteCommands, CheckNamesEveryMistake) {
    struct Case {
        std::vector<std::string> config;  // config.json pairs to set
        // A part of the check's output that names the mistake; status 1 alone would not show which
        // rule was broken.
        std::string expected;
    };
    // Each value breaks one rule and leaves the rest of the configuration valid. For example,
    // 70000 is above the highest port, 65535, and the URL_BASE case differs from the good address
    // only by its final slash.
    const Case cases[] = {
        {{"LOGIN_GAME", "1"}, "LOGIN_GAME must be 0"},
        {{"MAX_CLIENTS", "two"}, "MAX_CLIENTS must be a whole number"},
        {{"SOCKET_PORT", "70000"}, "SOCKET_PORT must be a port"},
        {{"URL_BASE", "http://127.0.0.1:9/"}, "URL_BASE must be"},
        {{"GAME_EXE", "vorn/game.exe"}, "GAME_EXE must name"},
        {{"HASH_SECURITY", std::string(96, 'A')}, "HASH_SECURITY is not the fingerprint"},
        {{"URL_DATA", "http://127.0.0.1:9/files/data.grf"}, "the site has no files/data.grf"},
        {{"IMAGE_ADS", "file:///etc/passwd"}, "IMAGE_ADS must be an http or https address"},
    };
    // Works on one mistake at a time. Writing the saved bytes back, instead of putting the old
    // values again, also drops keys that the case added, so a mistake cannot leak into the next
    // case.
    for (const Case& c : cases) {
        const std::string before = test::readBytes(site() / "config.json");
        put(c.config);
        const auto found = check();
        EXPECT_EQ(found.status, 1) << c.expected;
        EXPECT_NE(found.out.find(c.expected), std::string::npos) << found.out;
        test::writeBytes(site() / "config.json", before);
    }
    // Files of the site.
    test::writeBytes(site() / "img" / "bg.png", pngHeader(800, 600));
    // From here the mistakes are left to pile up and a single check must report all of them, which
    // shows that it does not stop at its first finding.
    test::writeBytes(site() / "updatelist.json", R"([{"id":1,"gfile":"gone.vorn","atype":"folder"}])");
    // The address lies below the site's own URL_BASE, so it can be traced to a file of the site,
    // fix/skin.zip, which was not made.
    test::writeBytes(site() / "listfix.json", R"([{"id":1,"url_fix":"http://127.0.0.1:9/fix/skin.zip"}])");
    // A readable zip whose only entry has the wrong name, so the finding concerns the contents and
    // not the format.
    test::writeBytes(site() / "vornsecurity.zip", test::zipWith("other.dll", "X"));
    // With this the configuration cannot be read at all, yet the same run must still compare the
    // background with 1200 x 720 and find the missing fix.
    test::writeBytes(site() / "config.json", "not sealed");
    const auto files = check();
    EXPECT_EQ(files.status, 1);
    for (const char* expected : {"img/bg.png is 800 x 600; the window (SCREEN_W x SCREEN_H) is 1200 x 720",
                                 "names update/gone.vorn, which is missing", "names fix/skin.zip, which is missing",
                                 "vornsecurity.zip must hold vornsecurity.dll", "config.json cannot be read"})
        EXPECT_NE(files.out.find(expected), std::string::npos) << expected << "\n" << files.out;
}

// Updates go in with the next id, every byte of the list before them kept; a signed list is
// then older than its signature, which the check names.
TEST_F(SiteCommands, AddUpdateAppendsWithTheNextIdAndTheCheckSeesTheOldSignature) {
    test::writeBytes(dir.path() / "u" / "data" / "a.txt", "A");
    ASSERT_EQ(runTool({"pack", (dir.path() / "first.vorn").string(), (dir.path() / "u").string()}).status, 0);
    const auto added = runTool({"site", "add-update", site().string(), (dir.path() / "first.vorn").string()});
    ASSERT_EQ(added.status, 0) << added.err;
    // The list is still empty after init, so numbering starts at 1.
    EXPECT_EQ(added.out, "update 1: first.vorn\n");
    // Replaces the tool's list with one spaced by hand, including three blanks after the entry, to
    // show that appending does not lay the old text out anew.
    const std::string kept = "[\n  {\"id\": 1, \"gfile\": \"first.vorn\", \"atype\": \"folder\"}   ";
    test::writeBytes(site() / "updatelist.json", kept + "\n]\n");
    test::writeBytes(dir.path() / "patch.grf", "GRF");
    const auto grf =
        runTool({"site", "add-update", site().string(), (dir.path() / "patch.grf").string(), "--grf", "rdata.grf"});
    ASSERT_EQ(grf.status, 0) << grf.err;
    const std::string list = test::readBytes(site() / "updatelist.json");
    // Leaves out the three trailing blanks, so the comparison ends on the entry's closing brace
    // and does not fix where the separating comma goes.
    EXPECT_EQ(list.substr(0, kept.size() - 3), kept.substr(0, kept.size() - 3)) << list;
    // The highest id was 1, so this entry gets 2. The --grf option gives the entry its mainGrf;
    // the pack added without it was listed as a folder update.
    EXPECT_NE(list.find(R"({"id":2,"gfile":"patch.grf","atype":"grf","engine":0,"mainGrf":"rdata.grf"})"),
              std::string::npos)
        << list;
    EXPECT_EQ(test::readBytes(site() / "update" / "patch.grf"), "GRF");
    // The same name twice would overwrite an update launchers may have applied.
    EXPECT_EQ(runTool({"site", "add-update", site().string(), (dir.path() / "patch.grf").string()}).status, 1);
    // A list fix from a folder laid out as the game folder, at the site's own address.
    test::writeBytes(dir.path() / "skin" / "vorn" / "img" / "bg.png", pngHeader(1200, 720));
    // The zip takes its name from the folder, skin. Fixes are numbered apart from updates: this is
    // fix 1 although two updates are already listed.
    const auto fix = runTool({"site", "add-fix", site().string(), (dir.path() / "skin").string()});
    ASSERT_EQ(fix.status, 0) << fix.err;
    EXPECT_EQ(fix.out, "fix 1: fix/skin.zip\n");
    EXPECT_NE(test::readBytes(site() / "listfix.json").find(R"({"id":1,"url_fix":"http://127.0.0.1:9/fix/skin.zip"})"),
              std::string::npos);

    // Signed, the site checks against its key and not against another; a list changed after the
    // signing is named.
    const auto made = runTool({"sign", "keygen", (dir.path() / "key").string()});
    // A second, unrelated key pair shows that the check compares with the key it is given and does
    // not merely look for some signature.
    const auto other = runTool({"sign", "keygen", (dir.path() / "other").string()});
    // The public key is the first line that keygen prints; the signing key is read from the file
    // it leaves in the folder.
    const std::string key = made.out.substr(0, made.out.find('\n'));
    const std::string otherKey = other.out.substr(0, other.out.find('\n'));
    // Signing comes after the last addition, because a list changed later would no longer match
    // its signature.
    ASSERT_EQ(runTool({"sign", "site", (dir.path() / "key" / "vorn-signing.key").string(), site().string()}).status, 0);
    const auto signedSite = check({"--public-key", key});
    EXPECT_EQ(signedSite.status, 0) << signedSite.out;
    const auto wrongKey = check({"--public-key", otherKey});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_NE(wrongKey.out.find("updatelist.json is not signed by the key"), std::string::npos) << wrongKey.out;

    // Moves only the signature's time back by an hour and leaves every byte alone, so the finding
    // below rests on file times. It also needs no key, as the check is run without one. A whole
    // hour is clear of coarse file time resolution.
    fs::last_write_time(site() / "updatelist.json.sig",
                        fs::last_write_time(site() / "updatelist.json") - std::chrono::hours(1));
    const auto stale = check();
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.out.find("updatelist.json changed after it was signed"), std::string::npos) << stale.out;
}

// Every mistake of an operator that launchers would refuse or miss is found, each by a line of
// its own, on a signed site that passes without it.
TEST_F(SiteCommands, CheckFindsWhatLaunchersWouldRefuseOrMiss) {
    // A site with an update, a skin fix carrying the style's pictures and a release, signed.
    test::writeBytes(dir.path() / "u" / "data" / "a.txt", "A");
    ASSERT_EQ(runTool({"pack", (dir.path() / "a.vorn").string(), (dir.path() / "u").string()}).status, 0);
    ASSERT_EQ(runTool({"site", "add-update", site().string(), (dir.path() / "a.vorn").string()}).status, 0);
    // The fix folder mirrors the game folder, so the picture must lie under vorn/img for the
    // style's bare name play.png to be found in it.
    test::writeBytes(dir.path() / "skin" / "vorn" / "img" / "play.png", pngHeader(100, 30));
    ASSERT_EQ(runTool({"site", "add-fix", site().string(), (dir.path() / "skin").string()}).status, 0);
    put({"BUTTON_PLAY", "play.png", "BUTTON_PLAY_X", "10", "BUTTON_PLAY_Y", "20", "STATUS_COLOR", "#00FF00"},
        "vorn.style");
    test::writeBytes(dir.path() / "release" / "vornpatcher", test::launcherProgram("LAUNCHER", "1.1.0.0"));
    ASSERT_EQ(runTool({"pack-release", (dir.path() / "release").string(),
                       (site() / "new-version" / "vornpatcher-1.1.0.0.zip").string()})
                  .status,
              0);
    test::writeBytes(site() / "version.json", R"({"version":"1.1.0.0","force_update":0})");
    const auto made = runTool({"sign", "keygen", (dir.path() / "key").string()});
    const std::string key = made.out.substr(0, made.out.find('\n'));
    // Used for the first signing and again after each case, once the site has been restored.
    const auto sign = [&] {
        ASSERT_EQ(runTool({"sign", "site", (dir.path() / "key" / "vorn-signing.key").string(), site().string()}).status,
                  0);
    };
    sign();
    // An ASSERT, because the cases below prove something only if the site passes before a mistake
    // is made.
    const auto clean = check({"--public-key", key});
    ASSERT_EQ(clean.status, 0) << clean.out;

    // A release zip made by hand: a label and files pack-release would never write.
    const auto handMadeRelease = [&](const std::string& label, const std::string& file, const std::string& bytes) {
        test::TempDir folder;
        test::writeBytes(folder.path() / "vornpatcher", test::launcherProgram("LAUNCHER", "1.0.0.0"));
        if (!file.empty()) test::writeBytes(folder.path() / file, bytes);
        fs::remove(site() / "new-version" / "vornpatcher-1.1.0.0.zip");
        platform::packZip(folder.path(), site() / "new-version" / "vornpatcher-1.1.0.0.zip", "vorn-release " + label);
    };
    const struct {
        const char* what;
        // Runs against the finished, signed site and changes it in place; the loop undoes the
        // change afterwards.
        std::function<void()> mistake;
        std::string expected;
        // Only the two misspelt keys set this to false. They are expected as a note, and the exit
        // status is then not tested, since editing a signed file can raise problems of its own.
        bool problem = true;  // else a note
    } cases[] = {
        {"an update changed after signing", [&] { test::writeBytes(site() / "update" / "a.vorn", "other bytes"); },
         "a.vorn changed after the list was signed"},
        {"an unknown configuration key",
         [&] {
             // One letter too many, close enough to GAME_EXE for the check to suggest it.
             put({"GAME_EXEC", "x.exe"});
         },
         "the key GAME_EXEC is not one the launcher reads (did you mean GAME_EXE?)", false},
        {"an unknown style key",
         [&] {
             put({"STATUS_COLR", "#FFFFFF"}, "vorn.style");
         },
         "the key STATUS_COLR is not one the launcher reads (did you mean STATUS_COLOR?)", false},
        {"a colour that is none",
         [&] {
             // The quoted value shows how the colour is read: the # gives way to $FF, and the G
             // digits then fail as hexadecimal.
             put({"STATUS_COLOR", "#GG0000"}, "vorn.style");
         },
         "STATUS_COLOR \"#GG0000\" is no colour ('$FFGG0000' is not a valid integer value)"},
        {"a place that is no number",
         [&] {
             put({"BUTTON_PLAY_X", "left"}, "vorn.style");
         },
         "BUTTON_PLAY_X is \"left\", not a whole number: the launcher loses the button it places"},
        {"a picture no fix carries",
         [&] {
             // The fix carries only play.png, so this name has no picture behind it.
             put({"BUTTON_PLAY", "play-big.png"}, "vorn.style");
         },
         "BUTTON_PLAY names the picture play-big.png, which no list fix carries"},
        {"a fix with a launcher's record",
         [&] {
             // An otherwise ordinary zip with a single entry, refused for the path it would write
             // to.
             test::writeBytes(site() / "fix" / "skin.zip", test::zipOf({{"vorn/vorn.json", "[]"}}));
         },
         "launchers refuse fix/skin.zip"},
        {"a fix that climbs out",
         [&] {
             test::writeBytes(site() / "fix" / "skin.zip", test::zipOf({{"../outside.txt", "x"}}));
         },
         "launchers refuse fix/skin.zip"},
        {"a fix naming a file twice",
         [&] {
             // The two names differ only in case, so they would be one file on a system that
             // ignores case.
             test::writeBytes(site() / "fix" / "skin.zip",
                              test::zipOf({{"vorn/img/play.png", "x"}, {"vorn/img/PLAY.png", "y"}}));
         },
         "launchers refuse fix/skin.zip"},
        {"a fix kept from an older URL_BASE",
         [&] {
             test::writeBytes(site() / "listfix.json", R"([{"id":1,"url_fix":"http://old.example/fix/skin.zip"}])");
         },
         "outside URL_BASE http://127.0.0.1:9"},
        {"an archive outside the game folder",
         [&] {
             // The pack itself exists, so what is wrong is only mainGrf, whose leading ../ steps
             // above the game folder.
             test::writeBytes(site() / "updatelist.json",
                              R"([{"id":1,"gfile":"a.vorn","atype":"grf","mainGrf":"../data.grf"}])");
         },
         "mainGrf \"../data.grf\" leaves the game folder"},
        {"a release labelled newer than its launcher", [&] { handMadeRelease("1.1.0.0", "", ""); },
         "is labelled 1.1.0.0 but its launcher is version 1.0.0.0"},
        {"a release carrying the configuration", [&] { handMadeRelease("1.1.0.0", "vorn/config.json", "x"); },
         "the updater refuses it"},
        {"the Linux launcher in the Windows folder",
         [&] {
             test::writeBytes(site() / "new-version" / "windows" / "version.json",
                              R"({"version":"1.1.0.0","force_update":0})");
             // The copied zip holds a program named vornpatcher, the name the Linux launcher has,
             // so the Windows folder has a release but no program for that system.
             platform::copyFile(site() / "new-version" / "vornpatcher-1.1.0.0.zip",
                                site() / "new-version" / "windows" / "vornpatcher-1.1.0.0.zip");
         },
         "holds no windows launcher program"},
        {"two releases",
         [&] {
             // A copy under another name is enough: the release itself is valid, but it is no
             // longer the only one in the folder.
             platform::copyFile(site() / "new-version" / "vornpatcher-1.1.0.0.zip", site() / "new-version" / "old.zip");
         },
         "new-version/ holds 2 releases"},
    };
    // Takes a copy of the whole site, makes the mistake, checks, and puts everything back, so the
    // cases do not depend on one another.
    for (const auto& c : cases) {
        const auto before = test::snapshotFiles(site());
        c.mistake();
        const auto found = check({"--public-key", key});
        EXPECT_NE(found.out.find(std::string(c.problem ? "problem: " : "note: ")), std::string::npos) << c.what;
        EXPECT_NE(found.out.find(c.expected), std::string::npos) << c.what << "\n" << found.out;
        if (c.problem) {
            EXPECT_EQ(found.status, 1) << c.what;
        }
        // Put back as it was.
        fs::remove_all(site());
        // The folder was emptied first because some cases add files, such as old.zip, that
        // rewriting the saved ones would not remove. Rewriting gives the files new times, and the
        // check compares those with the signatures, so the site is signed again.
        for (const auto& [name, bytes] : before) test::writeBytes(site() / name, bytes);
        sign();
    }

    // What add-update and add-fix would add against these rules is refused when it is added.
    test::writeBytes(dir.path() / "patch.grf", "GRF");
    const auto outside = runTool(
        {"site", "add-update", site().string(), (dir.path() / "patch.grf").string(), "--grf", "../../outside.grf"});
    EXPECT_NE(outside.status, 0);
    EXPECT_NE(outside.err.find("inside the game folder"), std::string::npos) << outside.err;
    test::writeBytes(dir.path() / "badfix" / "vorn" / "config.json", "x");
    // Taken before the attempt, to show that a refused fix leaves neither a zip nor a list entry
    // behind.
    const std::string fixes = test::readBytes(site() / "listfix.json");
    const auto badFix = runTool({"site", "add-fix", site().string(), (dir.path() / "badfix").string()});
    EXPECT_EQ(badFix.status, 1);
    EXPECT_NE(badFix.err.find("launchers would refuse this fix"), std::string::npos) << badFix.err;
    EXPECT_FALSE(fs::exists(site() / "fix" / "badfix.zip"));
    EXPECT_EQ(test::readBytes(site() / "listfix.json"), fixes);
}

}  // namespace
}  // namespace vorn
