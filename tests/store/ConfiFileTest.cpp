/*
 * Checks the encrypted settings files, the plain JSON lookup, the file fingerprint, the sandbox
 * list, zip extraction and the file helpers against real files in a temporary install. A test
 * builds a TempInstall, whose vorn folder is the one Data() names, writes its input there, then
 * checks the returned value or the disk. Fixtures are encrypted with the same key the readers use,
 * so a test can damage the text after encryption. The sandbox test joins three of these parts,
 * since a list counts only while its fingerprint stands in the settings file.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include "common/Error.h"
#include "common/Text.h"
#include "store/ConfiFile.h"
#include "store/CryptString4D.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

// The cipher draws a new starting value per call, so a sealed text cannot be predicted and has to
// be decrypted before it is compared with an expected one.
std::string Sealed(const std::string& json) { return TCryptString::Crypt("C", json, ConfigKey()); }

// Scalars come back as text, so the number 2 reads as "2" and true as "true". An object, an array,
// null and an absent key all read as empty, so a caller cannot tell them apart.
TEST(GetConfigValue, ReadsMembersAsText) {
    TempInstall install;
    install.Write("vorn/config.json",
                  Sealed(R"({"URL_BASE":"http://h:1","MAX_CLIENTS":2,"SECURITY":true,"OBJ":{"a":1},"ARR":[1],"N":null})"));
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {{"URL_BASE", "http://h:1"}, {"MAX_CLIENTS", "2"}, {"SECURITY", "true"},
                 {"OBJ", ""},                {"ARR", ""},          {"N", ""},
                 {"MISSING", ""}};
    for (const auto& c : cases) EXPECT_EQ(GetConfigValue(c.key, install.Data()), c.expected) << c.key;
}

// Two failures are quiet here: no file at all, and a file that decrypts without error to text that
// does not parse as JSON.
TEST(GetConfigValue, MissingFileAndNonJsonGiveEmptyText) {
    TempInstall install;
    EXPECT_EQ(GetConfigValue("URL_BASE", install.Data()), "");
    install.Write("vorn/other.json", Sealed("not json at all"));
    EXPECT_EQ(GetConfigValue("URL_BASE", install.Data(), "other.json"), "");
}

TEST(GetConfigValue, DamagedFileAndWrongTypeRaise) {
    TempInstall install;
    // The digits are read in pairs, so the added CR and LF form one whole pair that is not
    // hexadecimal and the conversion fails. A single extra character would have been ignored.
    install.Write("vorn/config.json", Sealed(R"({"a":"b"})") + "\r\n");
    EXPECT_THROW(GetConfigValue("a", install.Data()), ConvertError);
    // This text is valid JSON, but its top level is an array. That raises, unlike text that does
    // not parse, which reads as empty.
    install.Write("vorn/config.json", Sealed(R"(["a"])"));
    EXPECT_THROW(GetConfigValue("a", install.Data()), InvalidTypeError);
}

TEST(GetConfigValue, HonoursAByteOrderMark) {
    TempInstall install;
    // The three mark bytes have to be dropped before decryption, because the first two characters
    // of the text are read as the starting value.
    install.Write("vorn/config.json", "\xEF\xBB\xBF" + Sealed(R"({"a":"b"})"));
    EXPECT_EQ(GetConfigValue("a", install.Data()), "b");
}

TEST(SaveConfigPairs, WritesExactlyTheNewPairsInOrder) {
    TempInstall install;
    SaveConfigPairs({"PID", "42", "DateTime", "x"}, install.Data(), "client.os");
    // The raw bytes are looked at before decryption because a trailing line break would make the
    // next read raise.
    const std::string raw = install.Read("vorn/client.os");
    EXPECT_EQ(raw.find_first_not_of("0123456789ABCDEF"), std::string::npos) << "hex digits only, no line break";
    EXPECT_EQ(TCryptString::Crypt("D", raw, ConfigKey()), R"({"PID":"42","DateTime":"x"})");

    // A second save replaces the whole file instead of merging: PID was stored by the first save
    // and reads as empty afterwards.
    SaveConfigPairs({"user", "ação"}, install.Data(), "client.os");
    EXPECT_EQ(TCryptString::Crypt("D", install.Read("vorn/client.os"), ConfigKey()), R"({"user":"ação"})");
    EXPECT_EQ(GetConfigValue("user", install.Data(), "client.os"), "ação");
    EXPECT_EQ(GetConfigValue("PID", install.Data(), "client.os"), "");
}

// Three items make one full pair and a key without a value. The count has to be checked before the
// file is written, or the old settings would be lost.
TEST(SaveConfigPairs, OddCountRaisesAndLeavesTheFile) {
    TempInstall install;
    SaveConfigPairs({"a", "1"}, install.Data());
    // Comparing encrypted bytes is stricter than comparing values: even a rewrite of the same pair
    // would most likely differ, through its new starting value.
    const std::string before = install.Read("vorn/config.json");
    try {
        SaveConfigPairs({"a", "2", "b"}, install.Data());
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Número ímpar de elementos em AData");
    }
    EXPECT_EQ(install.Read("vorn/config.json"), before);
}

// This lookup reads unencrypted JSON and is stricter than GetConfigValue: a missing file, a
// missing key and unparsable text raise instead of giving empty text. Numbers are still returned
// as text.
TEST(GetJsonFileValue, ReadsPlainJsonAndReportsWhatIsWrong) {
    TempInstall install;
    install.Write("vorn/lang/t.json", R"({"115":"Checking","7":7})");
    EXPECT_EQ(GetJsonFileValue("115", install.Data() / "lang", "t.json"), "Checking");
    EXPECT_EQ(GetJsonFileValue("7", install.Data() / "lang", "t.json"), "7");
    try {
        GetJsonFileValue("999", install.Data() / "lang", "t.json");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Chave \"999\" não encontrada no arquivo JSON");
    }
    EXPECT_THROW(GetJsonFileValue("1", install.Data() / "lang", "missing.json"), IoError);
    EXPECT_THROW(GetJsonFileValue("1", install.Data() / "lang"), IoError) << "default file config.json";
    install.Write("vorn/lang/bad.json", "{oops");
    EXPECT_THROW(GetJsonFileValue("1", install.Data() / "lang", "bad.json"), Error);
    install.Write("vorn/lang/arr.json", "[1]");
    EXPECT_THROW(GetJsonFileValue("1", install.Data() / "lang", "arr.json"), InvalidTypeError);
}

// The digest of one 1024-byte buffer, computed here independently of the unit.
std::string Md5(const std::string& block) {
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
    EXPECT_EQ(block.size(), 1024u);
    unsigned char d[16];
    unsigned len = 0;
    // MD5 yields 16 bytes, which become 32 upper-case digits, so three digests make the 96
    // characters expected of a fingerprint.
    EVP_Digest(block.data(), block.size(), d, &len, EVP_md5(), nullptr);
    return HexUpper(d, len);
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // The values start 7, 138, 18 and repeat every 251 bytes. None of the block offsets used below
    // is a multiple of 251, so a block read from the wrong place gives another digest.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

// The fingerprint hashes a 1024-byte buffer three times: after reading at the start, at size / 2
// and at size - 1024. The buffer is not cleared between reads, so a short read leaves older bytes
// behind it, and those bytes are part of the digest.
TEST(FileFingerprint, SamplesThreeBlocksThroughOneBuffer) {
    TempInstall install;
    const std::string zeros(1024, '\0');
    struct Case {
        size_t size;
        std::string d1, d2, d3;
    };
    const std::string p600 = Pattern(600), p1500 = Pattern(1500), p3000 = Pattern(3000), p1024 = Pattern(1024);
    // For 600 bytes, the middle read at 300 brings 300 bytes to the front, while positions 300 to
    // 599 still hold the same bytes from the first read; the third block equals the second. For
    // 1024, the middle read brings 512 bytes and the last one refills the whole buffer. For 3000,
    // the reads start at 0, 1500 and 1976 and all are full.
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
        const std::string data = c.size == 0 ? "" : c.size == 600 ? p600 : c.size == 1024 ? p1024 : c.size == 1500 ? p1500 : p3000;
        install.Write("f.bin", data);
        const std::string fp = FileFingerprint(install.Root() / "f.bin");
        ASSERT_EQ(fp.size(), 96u);
        EXPECT_EQ(fp, Md5(c.d1) + Md5(c.d2) + Md5(c.d3)) << "size " << c.size;
    }
    EXPECT_THROW(FileFingerprint(install.Root() / "missing.bin"), IoError);
}

// A machine is recognised only if the list's fingerprint equals HASH_SANDBOX in the settings and
// its id is the first member of a list entry.
TEST(IsSandboxMachine, TrustsOnlyAListWithTheRecordedFingerprint) {
    TempInstall install;
    EXPECT_FALSE(IsSandboxMachine()) << "no list";

    const std::string id = GetMachineId();
    auto writeList = [&](const std::string& json) { install.Write("vorn/vorn.sandbox", Sealed(json)); };
    // This has to run after each writeList, since every encryption gives new file bytes and so a
    // new fingerprint.
    auto trust = [&]() { SaveConfigPairs({"HASH_SANDBOX", FileFingerprint(install.Data() / "vorn.sandbox")}, install.Data()); };

    writeList(R"([{"m":"0000"},{"machine":")" + id + R"(","note":"x"}])");
    trust();
    EXPECT_TRUE(IsSandboxMachine());

    // The fingerprint matches here, so the refusal comes from the member's position alone.
    writeList(R"([{"note":"x","machine":")" + id + R"("}])");  // the id is not the first member
    trust();
    EXPECT_FALSE(IsSandboxMachine());

    // Without trust(), HASH_SANDBOX still describes the previous list, so even a list that names
    // this machine in the right place is refused.
    writeList(R"([{"machine":")" + id + R"("}])");
    EXPECT_FALSE(IsSandboxMachine()) << "fingerprint recorded for another list";

    // With a matching fingerprint the content is parsed, and an object in place of the array
    // raises instead of returning false.
    writeList(R"({"machine":")" + id + R"("})");
    trust();
    EXPECT_THROW(IsSandboxMachine(), InvalidTypeError);
}

TEST(MachineId, IsTwentyStableLowerCaseHexDigits) {
    const std::string id = GetMachineId();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(GetMachineId(), id);
    const std::string serial = GetVolumeSerialText();
    // The serial may be empty, so its form, four characters, a dash and four more, is checked only
    // when there is one.
    if (!serial.empty()) {
        ASSERT_EQ(serial.size(), 9u);
        EXPECT_EQ(serial[4], '-');
    }
}

// Builds a zip with the given entries (name -> content; a name ending in "/" is a folder).
void MakeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
             const std::string& symlinkName = {}) {
    // A failed ASSERT in here ends only this helper, not the test that called it.
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last argument, 1, hands the copy to libzip, which releases it with free; that is why
        // it is allocated with strdup.
        zip_source_t* src = zip_source_buffer(za, strdup(content.c_str()), content.size(), 1);
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(idx, 0) << name;
        // Unix zips keep the file mode in the upper 16 bits of the external attributes. The mode
        // set here marks a symbolic link, and the entry's content is then its target.
        if (name == symlinkName)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
    }
    // libzip writes the archive only on closing, so the file is incomplete until this succeeds.
    ASSERT_EQ(zip_close(za), 0);
}

TEST(ExtractZipAndDelete, UnpacksEntriesReplacesFilesAndDeletesTheZip) {
    TempInstall install;
    install.Write("out/old.txt", "old content that is longer");
    // The folder sub/deep has no entry of its own and must be created on the way. The replacement
    // for old.txt is shorter than the old text, so leftover bytes would show.
    MakeZip(install.Root() / "p.zip", {{"sub/", ""}, {"sub/deep/a.bin", "AAA"}, {"old.txt", "new"}, {"top.txt", ""}});
    EXPECT_TRUE(ExtractZipAndDelete(install.Root() / "p.zip", install.Root() / "out"));
    EXPECT_EQ(install.Read("out/sub/deep/a.bin"), "AAA");
    EXPECT_EQ(install.Read("out/old.txt"), "new");
    EXPECT_TRUE(install.Exists("out/top.txt"));
    EXPECT_FALSE(install.Exists("p.zip"));
}

TEST(ExtractZipAndDelete, DamagedZipIsDeletedSilently) {
    TempInstall install;
    // The text begins with a zip signature but has no central directory, so opening it fails. The
    // result is false without an exception, and the file is still deleted.
    install.Write("bad.zip", "PK\x03\x04 this is not really a zip");
    EXPECT_FALSE(ExtractZipAndDelete(install.Root() / "bad.zip", install.Root() / "out"));
    EXPECT_FALSE(install.Exists("bad.zip"));
}

// Entries are unpacked in order, and the first one that leaves the target folder or is a link
// stops the work. The path sub/../../escaped.txt starts inside the folder but resolves to one
// level above it.
TEST(ExtractZipAndDelete, EscapingOrLinkEntriesEndTheExtraction) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> entries;
        std::string link;
        std::string outside;  // a path below Root() that must not appear
    } cases[] = {
        {{{"a.txt", "1"}, {"../escaped.txt", "x"}, {"z.txt", "2"}}, "", "escaped.txt"},
        {{{"a.txt", "1"}, {"sub/../../escaped.txt", "x"}}, "", "escaped.txt"},
        {{{"a.txt", "1"}, {"link", "/etc/passwd"}, {"z.txt", "2"}}, "link", "out/link"},
    };
    for (const auto& c : cases) {
        TempInstall install;
        MakeZip(install.Root() / "p.zip", c.entries, c.link);
        EXPECT_FALSE(ExtractZipAndDelete(install.Root() / "p.zip", install.Root() / "out"));
        // symlink_status does not follow links, so a created link is noticed even if its target
        // does not exist.
        EXPECT_FALSE(fs::exists(fs::symlink_status(install.Root() / c.outside))) << c.outside;
        EXPECT_EQ(install.Read("out/a.txt"), "1") << "entries before the bad one stay";
        EXPECT_FALSE(install.Exists("out/z.txt")) << "the extraction ended at the bad entry";
        EXPECT_FALSE(install.Exists("p.zip"));
    }
}

// The whole base name must match, ignoring case: bg covers bg.png and BG.mp4 but not bgx.png, and
// subfolders are not entered.
TEST(BaseNameFiles, DeleteAndFindIgnoreCaseAndStayInTheFolder) {
    TempInstall install;
    for (auto name : {"img/bg.png", "img/BG.mp4", "img/bgx.png", "img/sub/bg.gif", "img/logo.png"})
        install.Write(std::string("vorn/") + name, "x");
    EXPECT_EQ(FindExtensionByBaseName(install.Data() / "img", "Logo"), ".png");
    EXPECT_EQ(FindExtensionByBaseName(install.Data() / "img", "none"), "");
    DeleteFilesByBaseName(install.Data() / "img", "bg");
    EXPECT_FALSE(install.Exists("vorn/img/bg.png"));
    EXPECT_FALSE(install.Exists("vorn/img/BG.mp4"));
    EXPECT_TRUE(install.Exists("vorn/img/bgx.png"));
    EXPECT_TRUE(install.Exists("vorn/img/sub/bg.gif"));
    DeleteFilesByBaseName(install.Data() / "missing-folder", "bg");  // no error
}

TEST(BackupFiles, CopyAndRestoreSkipMissingFiles) {
    TempInstall install;
    install.Write("data.grf", "grf-v1");
    install.Write("vorn/vorn.json", "[]");
    const std::vector<fs::path> files = {install.Root() / "data.grf", install.Data() / "vorn.json",
                                         install.Root() / "missing.grf"};
    // The backup folder is flat: vorn/vorn.json is stored as vorn.json. Names in the list must
    // therefore differ, and restoring needs the same list to find each original path.
    CopyFilesToFolder(files, install.Root() / "backupGrf");
    EXPECT_EQ(install.Read("backupGrf/data.grf"), "grf-v1");
    EXPECT_EQ(install.Read("backupGrf/vorn.json"), "[]");
    EXPECT_FALSE(install.Exists("backupGrf/missing.grf"));

    install.Write("data.grf", "grf-v2");
    RestoreFilesFromFolder(files, install.Root() / "backupGrf");
    EXPECT_EQ(install.Read("data.grf"), "grf-v1");
    EXPECT_FALSE(install.Exists("missing.grf"));
    EXPECT_GT(GetFreeDiskSpace(), 0u);
}

}  // namespace
}  // namespace vorn
