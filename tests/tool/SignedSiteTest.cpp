// A signed site end to end: `vorn-tool sign site` over a real site folder, `vorn-tool serve` on
// loopback, and the launcher's engine (`update`, `prepare`, `install-release` and the updater)
// checking what it is handed with the operator's public key.
#include <gtest/gtest.h>

#include <functional>

#include "common/Json.h"
#include "common/Signing.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "store/EncipheredFile.h"
#include "support/Interactive.h"
#include "support/LoopbackServer.h"
#include "support/PrepServer.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::runTool;
using test::writeBytes;

// Flips one bit of the file's middle byte.
void flipByte(const fs::path& file) {
    std::string bytes = readBytes(file);
    // Index 0 of an empty string is its terminator, which must not be changed. A failed ASSERT
    // leaves only this helper, and needs it to return void.
    ASSERT_FALSE(bytes.empty());
    // Flipping one bit changes the content for certain and keeps the length, so a size comparison
    // could not notice it. A second flip at the same place would undo the first.
    bytes[bytes.size() / 2] ^= 0x01;
    writeBytes(file, bytes);
}

// Copies `from` over `to` (MinGW's copy_file does not replace an existing file).
void copyOver(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove(to, ec);
    fs::copy_file(from, to);
}

// The program folder's files but the event log, which records the refusals.
std::map<std::string, std::string> filesBesideTheLog(const fs::path& program) {
    auto files = test::snapshotFiles(program);
    files.erase("vorn/vorn.log");
    files.erase("vorn/autoupdate.lock");
    return files;
}

class SignedSite : public ::testing::Test {
protected:
    void SetUp() override {
        // The server answers from the site folder as it stands at each request.
        server = std::make_unique<test::Interactive>(
            VORN_TEST_TOOL,
            std::vector<std::string>{"serve", site.path().string(), "--host", "127.0.0.1", "--port", "0"});
        const auto banner = server->readLine();
        ASSERT_TRUE(banner.has_value());
        url = "http://127.0.0.1:" + std::to_string(test::portInLine(*banner));
        // Two ".vorn" updates, the list laid out as an operator writes it by hand.
        packUpdate("u1.vorn", "data/one.txt", "first");
        packUpdate("u2.vorn", "data/two.txt", "second");
        writeBytes(
            site.path() / "updatelist.json",
            "[\n    {\n        \"id\": 1,\n        \"gfile\": \"u1.vorn\",\n        \"atype\": \"folder\"\n    },\n"
            "    {\"id\": 2, \"gfile\": \"u2.vorn\", \"atype\": \"folder\"}\n]\n");
        writeBytes(site.path() / "fix" / "1.zip", test::zipWith("fixed.txt", "fix one"));
        writeBytes(site.path() / "listfix.json", R"([{"id":1,"url_fix":")" + url + R"(/fix/1.zip"}])");
        writeBytes(site.path() / "vornsecurity.zip", test::zipWith("vornsecurity.dll", "NEW MODULE"));
        writeBytes(site.path() / "version.json", R"({"version":"9.0.0.0","force_update":0})");
        writeBytes(next.path() / launcher, test::launcherProgram("NEW LAUNCHER", "9.0.0.0"));
        ASSERT_EQ(runTool({"pack-release", next.path().string(), release().string(), "--version", "9.0.0.0"}).status,
                  0);

        const auto key = runTool({"sign", "keygen", keys.path().string()});
        ASSERT_EQ(key.status, 0) << key.err;
        publicKey = key.out.substr(0, key.out.find('\n'));
        keyFile = (keys.path() / "vorn-signing.key").string();

        install.write("vorn/vornsecurity.dll", "OLD MODULE");
        store::writeConfigPairs({"GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED"}, install.data());
    }

    // The source folder is temporary and goes when the helper returns; only the packed archive
    // stays, under the site's "update" folder. A failed ASSERT ends this helper but not the
    // caller.
    void packUpdate(const std::string& name, const std::string& file, const std::string& content) {
        test::TempDir src;
        writeBytes(src.path() / file, content);
        fs::create_directories(site.path() / "update");
        ASSERT_EQ(runTool({"pack", (site.path() / "update" / name).string(), src.path().string()}).status, 0);
    }
    fs::path release() const { return site.path() / "new-version" / "launcher-9.zip"; }

    void signSite() {
        const auto signedSite = runTool({"sign", "site", keyFile, site.path().string()});
        ASSERT_EQ(signedSite.status, 0) << signedSite.err;
    }
    test::ToolResult update(bool withKey = true) {
        std::vector<std::string> args{"--program-folder", install.root().string(), "update", url, "--lang", "eng.json"};
        if (withKey) args.insert(args.end(), {"--public-key", publicKey});
        return runTool(args);
    }
    test::ToolResult prepare() {
        return runTool({"--program-folder", install.root().string(), "prepare", url, "--public-key", publicKey});
    }
    std::string eventLog() const { return install.read("vorn/vorn.log"); }

    const std::string launcher = platform::companionProgramName("vornpatcher");
    test::TempInstall install;
    test::TempDir site, keys, next;
    std::string url, publicKey, keyFile;
    std::unique_ptr<test::Interactive> server;
};

TEST_F(SignedSite, SigningAddsEachFilesHashAndKeepsEveryOtherByte) {
    // Raw bytes are kept, not parsed JSON, because the test is also about whitespace and line
    // breaks.
    const std::string before = readBytes(site.path() / "updatelist.json");
    signSite();
    const std::string after = readBytes(site.path() / "updatelist.json");
    const Json listed = parseJson(after);
    ASSERT_EQ(listed.size(), 2u);
    // Each entry gained exactly its file's hash, laid out like its neighbours.
    for (size_t i = 0; i < 2; ++i) {
        Json without = listed[i];
        ASSERT_TRUE(without.contains("sha256"));
        EXPECT_EQ(without["sha256"],
                  signing::sha256FileHex(site.path() / "update" / without["gfile"].get<std::string>()));
        // With the hash taken out, the entry has to equal the one the operator wrote, so no other
        // member was added, dropped or altered.
        without.erase("sha256");
        EXPECT_EQ(without, parseJson(before)[i]);
    }
    // The entry spread over lines gets the hash on its own line with the same eight spaces of
    // indent; the single-line entry gets it after a comma and a space.
    EXPECT_NE(after.find("\"atype\": \"folder\",\n        \"sha256\": \""), std::string::npos) << after;
    EXPECT_NE(after.find("\"atype\": \"folder\", \"sha256\": \""), std::string::npos) << after;
    std::string stripped = after;
    for (const auto& entry : listed) {
        // Each entry carries its hash in one of two spellings. Both are tried and the one present
        // is cut out, comma included, so what is left must be the original file byte for byte.
        for (const std::string& cut : {",\n        \"sha256\": \"" + entry["sha256"].get<std::string>() + "\"",
                                       ", \"sha256\": \"" + entry["sha256"].get<std::string>() + "\""}) {
            if (const auto at = stripped.find(cut); at != std::string::npos) stripped.erase(at, cut.size());
        }
    }
    EXPECT_EQ(stripped, before);

    // Everything a signing launcher checks carries a valid signature.
    for (const fs::path& file :
         {site.path() / "updatelist.json", site.path() / "listfix.json", site.path() / "vornsecurity.zip", release()}) {
        const auto verified = runTool({"sign", "verify", publicKey, file.string()});
        EXPECT_EQ(verified.out, "valid\n") << file;
    }
    // Signing again changes nothing.
    signSite();
    // A second run that added another hash or reformatted the list would show up here.
    EXPECT_EQ(readBytes(site.path() / "updatelist.json"), after);

    // A list entry that names a file the site lacks fails the signing, and nothing is written.
    writeBytes(site.path() / "listfix.json", R"([{"id":2,"url_fix":"https://elsewhere.example/x.zip"}])");
    const auto refused = runTool({"sign", "site", keyFile, site.path().string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("names no file of the site"), std::string::npos) << refused.err;
    // The list was rewritten by the test just before, so finding it unchanged shows that the
    // failed run added no hash to it.
    EXPECT_EQ(readBytes(site.path() / "listfix.json"), R"([{"id":2,"url_fix":"https://elsewhere.example/x.zip"}])");
}

TEST_F(SignedSite, ASignedSiteUpdatesFixesAndOffersItsRelease) {
    signSite();
    const auto prepared = prepare();
    EXPECT_EQ(prepared.status, 0) << prepared.out << prepared.err;
    EXPECT_EQ(install.read("fixed.txt"), "fix one");
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "NEW MODULE");
    EXPECT_EQ(install.read("vorn/launcher-9.zip"), readBytes(release()));
    // The sequenced signature, which the launcher fetches first, goes beside the release for the updater.
    EXPECT_EQ(install.read("vorn/launcher-9.zip.sig"), readBytes(fs::path(release()) += ".sig3"));

    const auto updated = update();
    EXPECT_EQ(updated.status, 0) << updated.out;
    EXPECT_EQ(install.read("data/one.txt"), "first");
    EXPECT_EQ(install.read("data/two.txt"), "second");
    EXPECT_EQ(eventLog().find("Refused"), std::string::npos) << eventLog();

    // The release the launcher kept installs through the updater, which checks it again.
    const fs::path updater = install.data() / platform::companionProgramName("autoupdate");
    platform::copyFile(VORN_TEST_AUTOUPDATE, updater);
    platform::setExecutable(updater, true);
    const auto installed = test::runProgram(updater.string(), {"--no-start", "--public-key", publicKey});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(install.read(launcher), test::launcherProgram("NEW LAUNCHER", "9.0.0.0"));
    EXPECT_FALSE(install.exists("vorn/launcher-9.zip"));
    EXPECT_FALSE(install.exists("vorn/launcher-9.zip.sig"));
}

// Each kind of tampering stops the run before anything of it is applied, and the event log names
// what was refused.
TEST_F(SignedSite, TamperedOrUnsignedUpdatesChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& site)> tamper;
        const char* shown;   // what the player reads
        const char* logged;  // what the event log names
    };
    const Case cases[] = {
        {"a flipped byte in an update", [](const fs::path& s) { flipByte(s / "update/u2.vorn"); },
         "An update does not match the signed update list and was not installed (u2.vorn)",
         "Refused the update u2.vorn"},
        {"a flipped byte in the list",
         [](const fs::path& s) {
             std::string list = readBytes(s / "updatelist.json");
             list[list.find("u2.vorn") + 1] ^= 0x01;  // "u2" becomes "u3"
             writeBytes(s / "updatelist.json", list);
         },
         "The update list failed its signature check", "Refused the update list - [the signature is wrong]"},
        {"an unsigned list",
         [](const fs::path& s) {
             fs::remove(s / "updatelist.json.sig");
             fs::remove(s / "updatelist.json.sig3");
         },
         "The update list failed its signature check", "Refused the update list - [no signature could be fetched]"},
    };
    signSite();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir saved;
        fs::copy(site.path(), saved.path() / "site", fs::copy_options::recursive);
        c.tamper(site.path());
        const auto before = filesBesideTheLog(install.root());
        const auto refused = update();
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.out.find(c.shown), std::string::npos) << refused.out;
        EXPECT_EQ(refused.out.find("up to date"), std::string::npos) << refused.out;
        EXPECT_NE(eventLog().find(c.logged), std::string::npos) << eventLog();
        if (std::string(c.name) == "a flipped byte in an update") {
            // The first update was whole and is installed; the damaged one is not.
            EXPECT_EQ(install.read("data/one.txt"), "first");
            EXPECT_FALSE(install.exists("data/two.txt"));
            EXPECT_EQ(runTool({"--program-folder", install.root().string(), "ledger"}).out, "1\n");
        } else {
            EXPECT_EQ(filesBesideTheLog(install.root()), before);
        }
        fs::remove_all(site.path());
        fs::copy(saved.path() / "site", site.path(), fs::copy_options::recursive);
    }
    // Without a key the same unsigned list is taken as before.
    fs::remove(site.path() / "updatelist.json.sig");
    const auto unsignedRun = update(false);
    EXPECT_EQ(unsignedRun.status, 0) << unsignedRun.out;
    EXPECT_EQ(install.read("data/two.txt"), "second");
}

TEST_F(SignedSite, AnOlderSignedListIsRefused) {
    signSite();
    ASSERT_EQ(update().status, 0);
    // The operator's own older list, properly signed, replayed by whoever holds it.
    writeBytes(site.path() / "updatelist.json", R"([{"id":1,"gfile":"u1.vorn","atype":"folder"}])");
    signSite();
    const auto before = filesBesideTheLog(install.root());
    const auto replayed = update();
    EXPECT_EQ(replayed.status, 1);
    EXPECT_NE(replayed.out.find("The update list is older than one already accepted"), std::string::npos)
        << replayed.out;
    EXPECT_NE(eventLog().find("its highest id 1 is below 2"), std::string::npos) << eventLog();
    EXPECT_EQ(filesBesideTheLog(install.root()), before);

    // Both copies of the record damaged: what the installation applied stands in for them.
    install.write("vorn/vorn.accepted", "{damaged");
    install.write("vorn/vorn.accepted.copy", "{damaged too");
    const auto afterDamage = update();
    EXPECT_EQ(afterDamage.status, 1);
    EXPECT_NE(eventLog().find("its highest id 1 is below 2, the highest this installation applied"), std::string::npos)
        << eventLog();
}

// A refused fix is not unpacked, and costs itself only: the start goes on (it is offered again at
// the next start).
TEST_F(SignedSite, ATamperedFixIsNotUnpacked) {
    signSite();
    flipByte(site.path() / "fix/1.zip");
    const auto prepared = prepare();
    EXPECT_EQ(prepared.status, 0) << prepared.out;
    EXPECT_NE(eventLog().find("Refused the fix"), std::string::npos) << eventLog();
    EXPECT_FALSE(install.exists("fixed.txt"));
    EXPECT_FALSE(install.exists("fileFix.zip"));
    EXPECT_EQ(install.read("vorn/vorn.listFix"), "[]");

    // A list-fix list changed after signing is refused before any fix is fetched.
    signSite();
    std::string list = readBytes(site.path() / "listfix.json");
    list.replace(list.find("\"id\":1"), 6, "\"id\":3");
    writeBytes(site.path() / "listfix.json", list);
    const auto listRefused = prepare();
    EXPECT_EQ(listRefused.status, 0) << listRefused.out;
    EXPECT_NE(eventLog().find("Refused the list-fix list - [the signature is wrong]"), std::string::npos) << eventLog();
    EXPECT_FALSE(install.exists("fixed.txt"));
}

// The release and the security module are optional steps of the start: refused, they are simply
// not taken, and the start goes on.
TEST_F(SignedSite, ATamperedReleaseOrSecurityModuleIsNotTaken) {
    signSite();
    flipByte(release());
    flipByte(site.path() / "vornsecurity.zip");
    const auto prepared = prepare();
    EXPECT_EQ(prepared.status, 0) << prepared.out;
    EXPECT_FALSE(install.exists("vorn/launcher-9.zip"));
    EXPECT_FALSE(install.exists("vorn/launcher-9.zip.sig"));
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "OLD MODULE");
    EXPECT_NE(eventLog().find("Refused the launcher release launcher-9.zip - [the signature is wrong]"),
              std::string::npos)
        << eventLog();
    EXPECT_NE(eventLog().find("Refused the security module - [the signature is wrong]"), std::string::npos)
        << eventLog();
}

// The configuration and the style are signed like the lists: one changed after signing is not
// stored, and the launcher keeps the one it has.
TEST_F(SignedSite, TheConfigurationAndStyleAreTakenOnlyAsSigned) {
    const auto siteConfig = [&](const std::string& program) {
        store::writeConfigPairs(
            {"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED", "GAME_EXE", program}, site.path());
    };
    // Play refreshes the configuration first, whatever its checks find next.
    const auto play = [&] {
        return runTool({"--program-folder", install.root().string(), "play", "--dry-run", "--public-key", publicKey});
    };
    store::writeConfigPairs({"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED"}, install.data());
    siteConfig("game.exe");
    store::writeConfigPairs({"CHANNEL_TWITCH", "operator"}, site.path(), "vorn.style");
    signSite();
    play();
    ASSERT_EQ(prepare().status, 0);
    EXPECT_EQ(store::readConfigValue("GAME_EXE", install.data()), "game.exe");
    EXPECT_EQ(install.read("vorn/vorn.style"), readBytes(site.path() / "vorn.style"));

    siteConfig("vorn/img/x.exe");
    store::writeConfigPairs({"CHANNEL_TWITCH", "someone else"}, site.path(), "vorn.style");
    const std::string style = install.read("vorn/vorn.style");
    play();
    prepare();
    EXPECT_EQ(store::readConfigValue("GAME_EXE", install.data()), "game.exe");
    EXPECT_EQ(install.read("vorn/vorn.style"), style);
    EXPECT_NE(eventLog().find("Refused the configuration - [the signature is wrong]"), std::string::npos) << eventLog();
    EXPECT_NE(eventLog().find("Refused the style - [the signature is wrong]"), std::string::npos) << eventLog();
}

// An older configuration or style, validly signed by the operator once, is refused once a newer
// signing was accepted: with its own sequenced signature, and with only its plain one.
TEST_F(SignedSite, AnOlderSignedCopyIsRefused) {
    const auto siteConfig = [&](const std::string& program) {
        store::writeConfigPairs(
            {"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED", "GAME_EXE", program}, site.path());
    };
    // Play refreshes the configuration first.
    const auto refresh = [&] {
        return runTool({"--program-folder", install.root().string(), "play", "--dry-run", "--public-key", publicKey});
    };
    store::writeConfigPairs({"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED"}, install.data());
    siteConfig("old.exe");
    signSite();
    test::TempDir older;
    for (const char* file : {"config.json", "config.json.sig", "config.json.sig3"})
        fs::copy_file(site.path() / file, older.path() / file);
    refresh();
    EXPECT_EQ(store::readConfigValue("GAME_EXE", install.data()), "old.exe");

    siteConfig("new.exe");
    signSite();
    refresh();
    EXPECT_EQ(store::readConfigValue("GAME_EXE", install.data()), "new.exe");

    // The older copy played back, with both its signatures, then with the plain one alone.
    for (const bool withSequence : {true, false}) {
        for (const char* file : {"config.json", "config.json.sig", "config.json.sig3"}) {
            fs::remove(site.path() / file);
            if (withSequence || std::string(file) != "config.json.sig3")
                fs::copy_file(older.path() / file, site.path() / file);
        }
        refresh();
        EXPECT_EQ(store::readConfigValue("GAME_EXE", install.data()), "new.exe") << withSequence;
        EXPECT_NE(eventLog().find("Refused the configuration - [it was signed (sequence "), std::string::npos)
            << eventLog();
    }
}

// A signature is bound to the kind and name it was made for: the signed update list served as the
// list-fix list, or the signed release served as the security module, is refused (before, the
// list was taken and recorded as list fix 2, and every later start failed).
TEST_F(SignedSite, ASignatureHoldsOnlyForWhatItWasMadeFor) {
    signSite();
    test::TempDir genuine;
    for (const char* ending : {"", ".sig"}) {
        const std::string list = "listfix.json" + std::string(ending);
        fs::copy_file(site.path() / list, genuine.path() / list);
        copyOver(site.path() / ("updatelist.json" + std::string(ending)), site.path() / list);
        copyOver(fs::path(release()) += ending, site.path() / ("vornsecurity.zip" + std::string(ending)));
    }
    const auto prepared = prepare();
    EXPECT_EQ(prepared.status, 0) << prepared.out;
    EXPECT_NE(eventLog().find("Refused the list-fix list - [the signature is wrong]"), std::string::npos) << eventLog();
    EXPECT_FALSE(install.exists("fixed.txt"));
    EXPECT_FALSE(install.exists("vorn/vorn.accepted") &&
                 install.read("vorn/vorn.accepted").find("listfix") != std::string::npos);

    // With the genuine list-fix list back, the start goes on to the module, which is refused.
    for (const char* ending : {"", ".sig"}) {
        const std::string list = "listfix.json" + std::string(ending);
        copyOver(genuine.path() / list, site.path() / list);
    }
    const auto again = prepare();
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(install.read("fixed.txt"), "fix one");
    EXPECT_EQ(install.read("vorn/vornsecurity.dll"), "OLD MODULE");
    EXPECT_NE(eventLog().find("Refused the security module - [the signature is wrong]"), std::string::npos)
        << eventLog();
}

// The packages the configuration names are signed as what they are: with a key, a changed one is
// refused before anything of it is unpacked; with or without one, a package never replaces the
// launcher's own files.
TEST_F(SignedSite, PackagesAreCheckedBeforeTheyTakeTheirPlace) {
    store::writeConfigPairs({"URL_BASE", url, "GRF_NAME", "data.grf", "HASH_SECURITY", "EXPECTED", "URL_DATA_SERVER",
                             url + "/files/files.zip", "URL_DATA", url + "/files/full.grf"},
                            site.path());
    writeBytes(site.path() / "files" / "files.zip", test::zipWith("data/restored.txt", "RESTORED"));
    writeBytes(site.path() / "files" / "full.grf", "THE OFFICIAL ARCHIVE");
    signSite();
    const auto package = [&](const char* which, bool withKey = true) {
        std::vector<std::string> args{"--program-folder", install.root().string(), "package", which, url};
        if (withKey) args.insert(args.end(), {"--public-key", publicKey});
        return runTool(args);
    };
    const auto files = package("files");
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(install.read("data/restored.txt"), "RESTORED");
    const auto data = package("data");
    EXPECT_EQ(data.status, 0) << data.err;
    EXPECT_EQ(install.read("data.grf"), "THE OFFICIAL ARCHIVE");
    EXPECT_EQ(data.out.substr(data.out.rfind("installed")), "installed data.grf\n");

    // Changed after signing: refused, nothing unpacked, nothing left waiting.
    writeBytes(site.path() / "files" / "files.zip", test::zipWith("data/restored.txt", "CHANGED"));
    const auto changed = package("files");
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("failed its signature check"), std::string::npos) << changed.err;
    EXPECT_EQ(install.read("data/restored.txt"), "RESTORED");
    EXPECT_NE(eventLog().find("Refused the package files.zip - [the signature is wrong]"), std::string::npos)
        << eventLog();
    EXPECT_FALSE(install.exists("vorn/incoming/files.zip"));

    // Without a key the package is taken, but never over the launcher's own files.
    install.write("vorn/autoupdate", "THE UPDATER");
    writeBytes(site.path() / "files" / "files.zip", test::zipWith("vorn/autoupdate", "SOMEONE ELSE'S"));
    const auto own = package("files", false);
    EXPECT_EQ(own.status, 1);
    EXPECT_NE(own.err.find("one of the launcher's own files"), std::string::npos) << own.err;
    EXPECT_EQ(install.read("vorn/autoupdate"), "THE UPDATER");
}

TEST_F(SignedSite, OnlyASignedNewerReleaseInstalls) {
    const fs::path updater = install.data() / platform::companionProgramName("autoupdate");
    platform::copyFile(VORN_TEST_AUTOUPDATE, updater);
    platform::setExecutable(updater, true);
    auto runUpdater = [&](const fs::path& given) {
        return test::runProgram(updater.string(), {given.string(), "--no-start", "--public-key", publicKey});
    };
    install.write(launcher, "OLD LAUNCHER");
    const auto before = filesBesideTheLog(install.root());

    // Unsigned: refused by the updater, nothing installed.
    const fs::path waiting = install.data() / "launcher-9.zip";
    platform::copyFile(release(), waiting);
    const auto unsignedRun = runUpdater(waiting);
    EXPECT_EQ(unsignedRun.status, 1);
    EXPECT_NE(unsignedRun.err.find("Refused the release: no signature could be fetched"), std::string::npos)
        << unsignedRun.err;
    EXPECT_FALSE(fs::exists(waiting)) << "a refused release waiting in the data folder goes";
    EXPECT_EQ(filesBesideTheLog(install.root()), before);

    // Signed but not newer than the updater itself: refused the same way.
    writeBytes(next.path() / launcher, test::launcherProgram("NEW LAUNCHER", "0.9.0.0"));
    ASSERT_EQ(runTool({"pack-release", next.path().string(), release().string(), "--version", "0.9.0.0"}).status, 0);
    signSite();
    const auto older = runTool({"--program-folder", install.root().string(), "install-release", release().string(),
                                "--public-key", publicKey});
    EXPECT_EQ(older.status, 1);
    EXPECT_NE(older.err.find("its version 0.9.0.0 is not newer"), std::string::npos) << older.err;
    EXPECT_EQ(filesBesideTheLog(install.root()), before);

    // Signed and newer: installed.
    writeBytes(next.path() / launcher, test::launcherProgram("NEW LAUNCHER", "9.0.0.0"));
    ASSERT_EQ(runTool({"pack-release", next.path().string(), release().string(), "--version", "9.0.0.0"}).status, 0);
    signSite();
    const auto good = runUpdater(release());
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(install.read(launcher), test::launcherProgram("NEW LAUNCHER", "9.0.0.0"));
}

}  // namespace
}  // namespace vorn
