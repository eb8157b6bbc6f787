/*
 * Checks the launcher's stored records, file fingerprints and zip unpacking against real files in
 * a temporary install. Tests that touch files build their own TempInstall, write a record there
 * and call the code under test. Some calls take the folder, while others, such as
 * Configuration::read, take no path and find the install by themselves, so the TempInstall must be
 * alive when they run. Enciphered records go through sealed, the fingerprint tests build their
 * data with pattern, and the unpacking tests pair makeZip with zipRules. Refused writes and
 * archives are judged by comparing the files before and after.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/BaseNameFiles.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/MachineId.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/Zip.h"
#include "platform/ZipArchive.h"
#include "store/Cipher.h"
#include "store/Configuration.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "store/OptionFile.h"
#include "store/OwnFiles.h"
#include "store/PlainJsonFile.h"
#include "store/SandboxList.h"
#include "store/Style.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;
namespace fs = std::filesystem;

// Gives a record as it stands on disk: the enciphered JSON with nothing before or after it. Tests
// that want a damaged or marked record add their extra bytes around this text.
std::string sealed(const std::string& json) { return store::encipher(json, store::configKey()); }

TEST(ReadConfigValue, ReadsMembersAsText) {
    TempInstall install;
    install.write(
        "vorn/config.json",
        sealed(R"({"URL_BASE":"http://h:1","MAX_CLIENTS":2,"SECURITY":true,"OBJ":{"a":1},"ARR":[1],"N":null})"));
    // Numbers and booleans come back as their JSON text, so 2 reads as "2". An object, an array,
    // null and an absent key all read as empty text, so a caller cannot tell these four apart.
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {{"URL_BASE", "http://h:1"},
                 {"MAX_CLIENTS", "2"},
                 {"SECURITY", "true"},
                 {"OBJ", ""},
                 {"ARR", ""},
                 {"N", ""},
                 {"MISSING", ""}};
    for (const auto& c : cases) EXPECT_EQ(store::readConfigValue(c.key, install.data()), c.expected) << c.key;
}

TEST(ReadConfigValue, MissingFileAndNonJsonGiveEmptyText) {
    TempInstall install;
    EXPECT_EQ(store::readConfigValue("URL_BASE", install.data()), "");
    // This text deciphers without trouble and only then turns out not to be JSON, which counts as
    // having no value. Valid JSON of the wrong shape raises instead, as the next test shows.
    install.write("vorn/other.json", sealed("not json at all"));
    EXPECT_EQ(store::readConfigValue("URL_BASE", install.data(), "other.json"), "");
}

TEST(ReadConfigValue, DamagedFileAndWrongTypeRaise) {
    TempInstall install;
    // The line break stands outside the enciphered text, so the conversion fails although the JSON
    // within is good. Whatever writes such a record must not end it with a newline.
    install.write("vorn/config.json", sealed(R"({"a":"b"})") + "\r\n");
    EXPECT_THROW(store::readConfigValue("a", install.data()), ConvertError);
    // Here deciphering and parsing both succeed, but the top level is an array, where no key can
    // be looked up. That has its own error type, distinct from a damaged file.
    install.write("vorn/config.json", sealed(R"(["a"])"));
    EXPECT_THROW(store::readConfigValue("a", install.data()), InvalidTypeError);
}

TEST(ReadConfigValue, HonoursAByteOrderMark) {
    TempInstall install;
    // The mark is put in front of the enciphered text, not inside it, so the reader has to drop
    // these three bytes before it converts the rest.
    install.write("vorn/config.json", "\xEF\xBB\xBF" + sealed(R"({"a":"b"})"));
    EXPECT_EQ(store::readConfigValue("a", install.data()), "b");
}

TEST(Configuration, TypedFieldsAndTheirConversions) {
    TempInstall install;
    EXPECT_EQ(store::Configuration::read().loginMode, store::LoginMode::None) << "no file: empty settings";
    install.write("vorn/config.json", sealed(R"({"URL_BASE":"http://h:1","GRF_NAME":"data.grf","LOGIN_GAME":"-1",)"
                                             R"("MAX_CLIENTS":2,"SECURITY":"-1","SOCKET_PORT":"0","HASH_TOOLS":"T"})"));
    const auto c = store::Configuration::read();
    EXPECT_EQ(c.serverUrl, "http://h:1");
    EXPECT_EQ(c.mainArchive, "data.grf");
    EXPECT_EQ(c.loginMode, store::LoginMode::LoginPanel);
    EXPECT_EQ(c.clientLimit(), 2);
    EXPECT_TRUE(c.securityHashOff);
    EXPECT_FALSE(c.hasCommandChannel()) << "port 0 is off";
    EXPECT_EQ(c.expectedToolsHash, "T");

    // LOGIN_GAME tells three modes apart: 0 is Plain, -1 is LoginPanel and 1 gives None, as does a
    // missing file. SECURITY turns the hash off for -1 as text or as a number, but " -1" with its
    // leading space does not match. An empty or absent port leaves the command channel off, as
    // port 0 does.
    const struct {
        const char* json;
        store::LoginMode login;
        bool securityOff;
        bool channel;
    } cases[] = {{R"({"LOGIN_GAME":"0","SECURITY":"0","SOCKET_PORT":"9000"})", store::LoginMode::Plain, false, true},
                 {R"({"LOGIN_GAME":"1","SECURITY":-1,"SOCKET_PORT":""})", store::LoginMode::None, true, false},
                 {R"({"LOGIN_GAME":-1,"SECURITY":" -1"})", store::LoginMode::LoginPanel, false, false}};
    for (const auto& k : cases) {
        install.write("vorn/config.json", sealed(k.json));
        const auto read = store::Configuration::read();
        EXPECT_EQ(read.loginMode, k.login) << k.json;
        EXPECT_EQ(read.securityHashOff, k.securityOff) << k.json;
        EXPECT_EQ(read.hasCommandChannel(), k.channel) << k.json;
        // None of these records holds MAX_CLIENTS. Reading the configuration still succeeds, and
        // the error comes only when the limit is asked for, so callers of clientLimit must be
        // ready for it.
        EXPECT_THROW(read.clientLimit(), ConvertError) << k.json;
    }
    install.write("vorn/config.json", sealed(R"(["a"])"));
    EXPECT_THROW(store::Configuration::read(), InvalidTypeError);
}

TEST(Style, KeysWithAndWithoutDefaults) {
    TempInstall install;
    // The values mix a number in quotes, text that is no number and a bare JSON number, because
    // the style has a lenient lookup with a default and a strict one that raises.
    install.write("vorn/vorn.style",
                  sealed(R"({"SCREEN_W":"800","SCREEN_H":"wide","BUTTON_PLAY_X":"x","BUTTON_PLAY_Y":-5,)"
                         R"("SLIDE_CONFIG":"-1","URL_NEWS":"http://news"})"));
    const auto style = store::Style::read();
    EXPECT_EQ(style.integer("SCREEN_W", 1200), 800);
    EXPECT_EQ(style.integer("SCREEN_H", 720), 720) << "not a number: the default";
    EXPECT_EQ(style.integer("MISSING", 7), 7);
    // The strict lookup takes the bare number -5 as well as digits in quotes would be taken, and
    // keeps its sign.
    EXPECT_EQ(style.strictInteger("BUTTON_PLAY_Y"), -5);
    try {
        style.strictInteger("BUTTON_PLAY_X");
        // ADD_FAILURE records the failure and goes on, so the checks after the try block still
        // run. The message has to carry both the bad value and its key.
        ADD_FAILURE() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value (BUTTON_PLAY_X)");
    }
    EXPECT_TRUE(style.slidingSettings());
    EXPECT_EQ(style.newsUrl(), "http://news");
    EXPECT_EQ(style.liveChannel(), "");
}

TEST(WriteConfigPairs, WritesExactlyTheNewPairsInOrder) {
    TempInstall install;
    // The list is flat: keys stand at even positions, each followed by its value, and the pairs
    // keep this order in the JSON.
    store::writeConfigPairs({"PID", "42", "DateTime", "x"}, install.data(), "client.os");
    const std::string raw = install.read("vorn/client.os");
    EXPECT_EQ(raw.find_first_not_of("0123456789ABCDEF"), std::string::npos) << "hex digits only, no line break";
    EXPECT_EQ(store::decipher(raw, store::configKey()), R"({"PID":"42","DateTime":"x"})");

    store::writeConfigPairs({"user", "ação"}, install.data(), "client.os");
    EXPECT_EQ(store::decipher(install.read("vorn/client.os"), store::configKey()), R"({"user":"ação"})");
    EXPECT_EQ(store::readConfigValue("user", install.data(), "client.os"), "ação");
    EXPECT_EQ(store::readConfigValue("PID", install.data(), "client.os"), "");
}

TEST(WriteConfigPairs, OddCountRaisesAndLeavesTheFile) {
    TempInstall install;
    // No file name is given, so the pairs go to config.json, which the comparison at the end reads
    // back.
    store::writeConfigPairs({"a", "1"}, install.data());
    const std::string before = install.read("vorn/config.json");
    try {
        // The key "b" has no value. The call must fail without writing even the complete pair
        // before it, so "a" stays "1".
        store::writeConfigPairs({"a", "2", "b"}, install.data());
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Número ímpar de elementos em AData");
    }
    EXPECT_EQ(install.read("vorn/config.json"), before);
}

TEST(ReadJsonFileValue, ReadsPlainJsonAndReportsWhatIsWrong) {
    TempInstall install;
    install.write("vorn/lang/t.json", R"({"115":"Checking","7":7})");
    // These files are read as they are, without deciphering. Unlike readConfigValue, this reader
    // raises for an absent key or file instead of giving empty text, so its callers need to handle
    // errors.
    EXPECT_EQ(store::readJsonFileValue("115", install.data() / "lang", "t.json"), "Checking");
    EXPECT_EQ(store::readJsonFileValue("7", install.data() / "lang", "t.json"), "7");
    try {
        store::readJsonFileValue("999", install.data() / "lang", "t.json");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Chave \"999\" não encontrada no arquivo JSON");
    }
    EXPECT_THROW(store::readJsonFileValue("1", install.data() / "lang", "missing.json"), IoError);
    EXPECT_THROW(store::readJsonFileValue("1", install.data() / "lang"), IoError) << "default file config.json";
    install.write("vorn/lang/bad.json", "{oops");
    EXPECT_THROW(store::readJsonFileValue("1", install.data() / "lang", "bad.json"), Error);
    install.write("vorn/lang/arr.json", "[1]");
    EXPECT_THROW(store::readJsonFileValue("1", install.data() / "lang", "arr.json"), InvalidTypeError);
}

// The digest of one 1024-byte buffer, taken directly (the fingerprint's sampling is what is
// tested here; the interoperability check compares the digests with another implementation).
std::string md5(const std::string& block) {
    // Guards the table of expected buffers below: a row that does not add up to 1024 bytes is
    // reported here, not just as a digest that differs. For the 600-byte file the parts are 300 +
    // 300 + 424.
    EXPECT_EQ(block.size(), 1024u);
    const auto d = platform::md5(block.data(), block.size());
    return hexUpper(d.data(), d.size());
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    // Since 251 is prime, 251 neighbouring bytes are all different (7, 138, 18 and so on) before
    // the sequence repeats. The sample offsets used below, such as 750 and 476, are no multiples
    // of 251, so a block read from the wrong place gives another digest.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

TEST(FileFingerprint, SamplesThreeBlocksThroughOneBuffer) {
    TempInstall install;
    const std::string zeros(1024, '\0');
    struct Case {
        size_t size;
        std::string d1, d2, d3;
    };
    const std::string p600 = pattern(600), p1500 = pattern(1500), p3000 = pattern(3000), p1024 = pattern(1024);
    // Samples start at the beginning, at half the size and 1024 bytes before the end, all in one
    // buffer that is not cleared between reads. With 600 bytes the middle read puts bytes 300 to
    // 599 at the front, the first read's bytes 300 to 599 stay behind them, and zeros fill the
    // rest. A file shorter than 1024 bytes has no last block to read, so its third digest repeats
    // the second.
    const std::vector<Case> cases = {
        {0, zeros, zeros, zeros},
        {600, p600 + zeros.substr(600), p600.substr(300) + p600.substr(300) + zeros.substr(600),
         p600.substr(300) + p600.substr(300) + zeros.substr(600)},
        {1024, p1024, p1024.substr(512) + p1024.substr(512), p1024},
        // 1500 bytes: the middle read fills only 750 bytes; the buffer's tail keeps the first block.
        {1500, p1500.substr(0, 1024), p1500.substr(750) + p1500.substr(750, 274), p1500.substr(476)},
        {3000, p3000.substr(0, 1024), p3000.substr(1500, 1024), p3000.substr(1976)},
    };
    for (const auto& c : cases) {
        const std::string data = c.size == 0      ? ""
                                 : c.size == 600  ? p600
                                 : c.size == 1024 ? p1024
                                 : c.size == 1500 ? p1500
                                                  : p3000;
        install.write("f.bin", data);
        const std::string fp = store::fileFingerprint(install.root() / "f.bin");
        // Three MD5 digests of 32 hex digits each, joined in the order of the samples.
        ASSERT_EQ(fp.size(), 96u);
        EXPECT_EQ(fp, md5(c.d1) + md5(c.d2) + md5(c.d3)) << "size " << c.size;
    }
    EXPECT_THROW(store::fileFingerprint(install.root() / "missing.bin"), IoError);
}

// The fingerprint a file would have if it ended earlier: what the repair of a killed merge compares
// with the record before it cuts anything.
TEST(FileFingerprint, OfAFileCutShortOfItsEnd) {
    TempInstall install;
    const std::string data = pattern(5000);
    // The added bytes differ from the pattern, so a sample that runs past the given length shows.
    // At length 600 the middle read starts at 300 and must stop after 300 bytes, although the file
    // goes on.
    install.write("whole.bin", data + std::string(3000, 'x'));
    for (const size_t length : {0u, 600u, 1500u, 5000u}) {
        install.write("cut.bin", data.substr(0, length));
        EXPECT_EQ(store::fileFingerprint(install.root() / "whole.bin", length),
                  store::fileFingerprint(install.root() / "cut.bin"))
            << length;
    }
}

// A damaged record names itself; the main archive's record goes aside and the archive then counts
// as not the recorded one (before, every start stopped on the record's conversion error).
TEST(DamagedRecords, NameThemselvesAndGoAside) {
    TempInstall install;
    install.write("vorn/config.json", "garbage\n");
    try {
        store::Configuration::read();
        ADD_FAILURE() << "no error";
    } catch (const DamagedFileError& e) {
        EXPECT_NE(std::string(e.what()).find("\"config.json\" is damaged"), std::string::npos) << e.what();
    }
    // The archive is present, so the false answers below come from its record and not from a
    // missing archive.
    install.write("data.grf", "ARCHIVE");
    install.write("vorn/vorn.system", "not enciphered at all");
    // This call also changes the disk: it renames the unreadable record and notes it in the log.
    // The same question asked again at the end finds no record and answers false without an error.
    EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf"));
    EXPECT_EQ(install.read("vorn/vorn.system.damaged"), "not enciphered at all");
    EXPECT_FALSE(install.exists("vorn/vorn.system"));
    EXPECT_NE(install.read("vorn/vorn.log").find("vorn.system"), std::string::npos);
    EXPECT_FALSE(store::isMainArchiveAsRecorded("data.grf")) << "no record: not the recorded archive";
}

TEST(IsSandboxMachine, TrustsOnlyAListWithTheRecordedFingerprint) {
    TempInstall install;
    EXPECT_FALSE(store::isSandboxMachine()) << "no list";

    const std::string id = platform::machineId();
    auto writeList = [&](const std::string& json) { install.write("vorn/vorn.sandbox", sealed(json)); };
    // Records the fingerprint of the list as it is now, so it has to run after writeList. It
    // rewrites config.json with this one pair.
    auto trust = [&]() {
        store::writeConfigPairs({"HASH_SANDBOX", store::fileFingerprint(install.data() / "vorn.sandbox")},
                                install.data());
    };

    // The id sits in the second entry, so an entry that does not match must not end the search.
    writeList(R"([{"m":"0000"},{"machine":")" + id + R"(","note":"x"}])");
    trust();
    EXPECT_TRUE(store::isSandboxMachine());

    writeList(R"([{"note":"x","machine":")" + id + R"("}])");  // the id is not the first member
    trust();
    EXPECT_FALSE(store::isSandboxMachine());

    // The id would match, but trust is not called, so the configuration still holds the
    // fingerprint of the previous list. An altered list counts as no list.
    writeList(R"([{"machine":")" + id + R"("}])");
    EXPECT_FALSE(store::isSandboxMachine()) << "fingerprint recorded for another list";

    // The fingerprint matches this time, but the top level is an object where a list is needed.
    // That raises instead of answering false.
    writeList(R"({"machine":")" + id + R"("})");
    trust();
    EXPECT_THROW(store::isSandboxMachine(), InvalidTypeError);
}

TEST(MachineId, IsTwentyStableLowerCaseHexDigits) {
    const std::string id = platform::machineId();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(platform::machineId(), id);
    const std::string serial = platform::volumeSerialText();
    // The serial may be empty, in which case there is no form to check. Otherwise it is nine
    // characters, four on each side of a hyphen.
    if (!serial.empty()) {
        ASSERT_EQ(serial.size(), 9u);
        EXPECT_EQ(serial[4], '-');
    }
}

// Builds a zip with the given entries (name -> content; a name ending in "/" is a folder).
void makeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& symlinkName = {}) {
    int err = 0;
    zip_t* za = platform::openZipArchive(path, ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A fatal assertion leaves only this helper, not the test that called it, and it needs a
    // function returning void.
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The final 0 leaves the buffer with the caller. libzip does not copy it and reads it only
        // in zip_close, so the entries must stay alive and unchanged until then; iterating by
        // reference ensures that.
        zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
        // With ZIP_FL_OVERWRITE an entry of exactly the same name replaces the earlier one, so
        // this helper cannot store one name twice. Tests for duplicates use names that differ in
        // spelling, such as a.txt and A.TXT.
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(idx, 0) << name;
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes. Mode 0120777
        // marks a symbolic link, and the entry's content then serves as the link's target.
        if (name == symlinkName)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
    }
    ASSERT_EQ(zip_close(za), 0);
}

// The default budget is 1 MiB of unpacked data. The staging folder lies under the launcher's data
// folder and not in the target, so the tests can check the two separately.
platform::ZipRules zipRules(const TempInstall& install, uint64_t maxBytes = 1 << 20) {
    platform::ZipRules rules;
    rules.staging = install.data() / "incoming" / "unpack";
    rules.maxBytes = maxBytes;
    rules.acceptName = store::refuseLauncherOwnPath;
    return rules;
}

// Files written together are all replaced or none: a failure part way (here a target that is a
// folder holding something) puts back the files already replaced, and leaves no other file.
TEST(WriteFilesTogether, AllOrNone) {
    TempInstall install;
    install.write("site/list.json", "old list");
    install.write("site/list.json.sig", "old signature");
    install.write("site/blocked.sig/inside", "x");  // cannot become a file
    const auto before = test::snapshotFiles(install.root() / "site");
    // The target that cannot be written stands last, so the failure comes with two good files
    // ahead of it in the list.
    EXPECT_THROW(platform::writeFilesTogether({{install.root() / "site" / "list.json", "new list"},
                                               {install.root() / "site" / "list.json.sig", "new signature"},
                                               {install.root() / "site" / "blocked.sig", "x"}}),
                 std::exception);
    EXPECT_EQ(test::snapshotFiles(install.root() / "site"), before);
    platform::writeFilesTogether({{install.root() / "site" / "list.json", "new list"},
                                  {install.root() / "site" / "list.json.sig", "new signature"}});
    EXPECT_EQ(install.read("site/list.json"), "new list");
    EXPECT_EQ(install.read("site/list.json.sig"), "new signature");
    EXPECT_EQ(test::snapshotFiles(install.root() / "site").size(), before.size()) << "nothing left beside";
}

TEST(UnpackZip, UnpacksEntriesReplacesFilesAndLeavesNoStaging) {
    TempInstall install;
    install.write("out/old.txt", "old content that is longer");
    // The new content of old.txt is shorter than the old, so a file overwritten without being cut
    // would keep a tail. The empty top.txt must still be created.
    makeZip(install.root() / "p.zip", {{"sub/", ""}, {"sub/deep/a.bin", "AAA"}, {"old.txt", "new"}, {"top.txt", ""}});
    const auto unpacked = platform::unpackZip(install.root() / "p.zip", install.root() / "out", zipRules(install));
    ASSERT_TRUE(unpacked) << unpacked.reason();
    // Four entries but three results: the folder entry "sub/" is not counted among the unpacked
    // files.
    EXPECT_EQ(unpacked.value().size(), 3u);
    EXPECT_EQ(install.read("out/sub/deep/a.bin"), "AAA");
    EXPECT_EQ(install.read("out/old.txt"), "new");
    EXPECT_TRUE(install.exists("out/top.txt"));
    EXPECT_FALSE(install.exists("vorn/incoming/unpack"));
    EXPECT_FALSE(install.exists("vorn/incoming/unpack.old"));
}

// Nothing of a refused archive reaches the folder: every name is checked, and the sizes added up,
// before the first entry is written (before, the entries ahead of a bad one stayed, and a 3 MB fix
// unpacked to 3 GiB).
TEST(UnpackZip, ARefusedArchiveChangesNothing) {
    // 3 MiB of zeros is over the 1 MiB budget but compresses to very little, so only a limit on
    // the unpacked size refuses it.
    const std::string zeros(3 << 20, '\0');
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
        std::string link;
    } cases[] = {
        {"a name that climbs out", {{"a.txt", "1"}, {"../escaped.txt", "x"}, {"z.txt", "2"}}, ""},
        {"a name that climbs out later", {{"a.txt", "1"}, {"sub/../../escaped.txt", "x"}}, ""},
        {"a link", {{"a.txt", "1"}, {"link", "/etc/passwd"}, {"z.txt", "2"}}, "link"},
        {"the launcher's updater", {{"a.txt", "1"}, {"vorn/autoupdate", "x"}}, ""},
        {"the updater as Windows reads it", {{"a.txt", "1"}, {"VORN/AutoUpdate.exe. ", "x"}}, ""},
        {"a record of the launcher", {{"a.txt", "1"}, {"vorn/vorn.accepted", "{}"}}, ""},
        {"one file under two names of its folder (as Windows reads them)",
         {{"data/ok.txt", "1"}, {"data./ok.txt", "2"}},
         ""},
        {"the launcher program", {{"a.txt", "1"}, {"vornpatcher.exe", "x"}}, ""},
        {"a stream", {{"a.txt", "1"}, {"game.exe:hidden", "x"}}, ""},
        {"one file twice", {{"a.txt", "1"}, {"A.TXT", "2"}}, ""},
        {"more than the budget", {{"a.txt", "1"}, {"zeros.bin", zeros}}, ""},
    };
    for (const auto& c : cases) {
        TempInstall install;
        install.write("out/keep.txt", "kept");
        // This file exists already, so the case that names it twice would show as changed content
        // and not only as a new file.
        install.write("out/data/ok.txt", "the player's");
        makeZip(install.root() / "p.zip", c.entries, c.link);
        const auto before = test::snapshotFiles(install.root() / "out");
        const auto refused = platform::unpackZip(install.root() / "p.zip", install.root() / "out", zipRules(install));
        EXPECT_FALSE(refused) << c.what;
        EXPECT_EQ(test::snapshotFiles(install.root() / "out"), before) << c.what << ": " << refused.reason();
        // Both climbing names end up here, one level above the target. symlink_status does not
        // follow links, so even a link that points nowhere would be found.
        EXPECT_FALSE(fs::exists(fs::symlink_status(install.root() / "escaped.txt"))) << c.what;
        EXPECT_FALSE(install.exists("vorn/incoming/unpack")) << c.what;
    }
    TempInstall install;
    // The text begins with the signature of a zip entry but has no directory of entries, so it
    // cannot be opened as an archive. The target folder must not even be created.
    install.write("bad.zip", "PK\x03\x04 this is not really a zip");
    EXPECT_FALSE(platform::unpackZip(install.root() / "bad.zip", install.root() / "out", zipRules(install)));
    EXPECT_FALSE(install.exists("out"));
}

TEST(BaseNameFiles, DeleteAndFindIgnoreCaseAndStayInTheFolder) {
    TempInstall install;
    // The base name has to match as a whole apart from case: "bg" takes bg.png and BG.mp4 but
    // neither bgx.png nor the file in the subfolder.
    for (auto name : {"img/bg.png", "img/BG.mp4", "img/bgx.png", "img/sub/bg.gif", "img/logo.png"})
        install.write(std::string("vorn/") + name, "x");
    EXPECT_EQ(platform::findExtensionByBaseName(install.data() / "img", "Logo"), ".png");
    EXPECT_EQ(platform::findExtensionByBaseName(install.data() / "img", "none"), "");
    platform::deleteFilesByBaseName(install.data() / "img", "bg");
    EXPECT_FALSE(install.exists("vorn/img/bg.png"));
    EXPECT_FALSE(install.exists("vorn/img/BG.mp4"));
    EXPECT_TRUE(install.exists("vorn/img/bgx.png"));
    EXPECT_TRUE(install.exists("vorn/img/sub/bg.gif"));
    platform::deleteFilesByBaseName(install.data() / "missing-folder", "bg");  // no error
}

TEST(OptionFile, WritesTheFirstNumericMemberOrAddsOption) {
    TempInstall install;
    const auto file = install.data() / "optionEx.json";
    // With no file there, one is created that holds just "option".
    store::writeOptionValue(file, 0);
    EXPECT_EQ(install.read("vorn/optionEx.json"), R"({"option":0})");
    install.write("vorn/optionEx.json", R"({"motor":3,"x":"é"})");
    store::writeOptionValue(file, 7);
    EXPECT_EQ(install.read("vorn/optionEx.json"), R"({"motor":7,"x":"\u00e9"})");
    install.write("vorn/optionEx.json", R"({"name":"v"})");
    store::writeOptionValue(file, 1);
    EXPECT_EQ(install.read("vorn/optionEx.json"), R"({"name":"v","option":1})");
    // An empty object is refused, although a missing file is not. The other two are JSON that is
    // no object and text that is no JSON.
    for (const char* bad : {"{}", "[1]", "nope"}) {
        install.write("vorn/optionEx.json", bad);
        EXPECT_THROW(store::writeOptionValue(file, 1), Error) << bad;
    }
}

}  // namespace
}  // namespace vorn
