#include <gtest/gtest.h>

#include "platform/MachineId.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;
using test::TempInstall;

TEST(ToolStore, CryptRoundTripKeepsTheTextAsItIs) {
    // Blanks at both ends, a line break and non-ASCII letters: trimming, an added newline or a
    // change of encoding would each break the comparison.
    const std::string text = "  line one\nação  ";
    auto enc = runTool({"crypt", "encrypt"}, text);
    ASSERT_EQ(enc.status, 0) << enc.err;
    auto dec = runTool({"crypt", "decrypt"}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, text);
}

TEST(ToolStore, ConfigSealGetSetShow) {
    TempInstall install;
    const std::string file = (install.data() / "config.json").string();
    // The JSON text goes in as the tool's standard input, the second argument of runTool; the file
    // receives it sealed.
    ASSERT_EQ(runTool({"config", "seal", file}, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})").status, 0);
    EXPECT_EQ(runTool({"config", "get", file, "MAX_CLIENTS"}).out, "3\n");
    EXPECT_EQ(runTool({"config", "show", file}).out, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})");
    ASSERT_EQ(runTool({"config", "set", file, "A", "1", "B", "2"}).status, 0);
    // "set" replaces the whole object, so the two earlier members are gone, and the new values are
    // strings.
    EXPECT_EQ(runTool({"config", "show", file}).out, R"({"A":"1","B":"2"})");

    // Three items cannot form name and value pairs. "set" reports this with 1, whereas "put"
    // further down answers an incomplete pair with 2.
    auto odd = runTool({"config", "set", file, "A", "1", "B"});
    EXPECT_EQ(odd.status, 1);
    EXPECT_NE(odd.err.find("Número ímpar de elementos em AData"), std::string::npos);
    EXPECT_EQ(runTool({"config", "seal", file}, "[1,2]").status, 1);
}

// "config put" changes one member and adds another, keeping the rest and their order; a file
// that is not one JSON object is refused and left as it was; a missing file is started.
TEST(ToolStore, ConfigPutChangesSingleMembers) {
    TempInstall install;
    const std::string file = (install.data() / "config.json").string();
    ASSERT_EQ(runTool({"config", "seal", file}, R"({"URL_BASE":"http://x","MAX_CLIENTS":3,"Token":"t"})").status, 0);
    auto put = runTool({"config", "put", file, "MAX_CLIENTS", "5", "SOCKET_PORT", "3001"});
    ASSERT_EQ(put.status, 0) << put.err;
    // MAX_CLIENTS keeps its place but changes from the number 3 to the string "5"; the new member
    // goes to the end.
    EXPECT_EQ(runTool({"config", "show", file}).out,
              R"({"URL_BASE":"http://x","MAX_CLIENTS":"5","Token":"t","SOCKET_PORT":"3001"})");
    const std::string array = (install.data() / "array.json").string();
    // Written through the store directly, since "config seal" refuses anything that is not an
    // object.
    store::writeEncipheredText(array, "[1,2]");
    EXPECT_EQ(runTool({"config", "put", array, "A", "1"}).status, 1);
    EXPECT_EQ(store::readEncipheredText(array), "[1,2]");
    const std::string fresh = (install.data() / "fresh.json").string();
    ASSERT_EQ(runTool({"config", "put", fresh, "A", "1"}).status, 0);
    EXPECT_EQ(runTool({"config", "show", fresh}).out, R"({"A":"1"})");
    EXPECT_EQ(runTool({"config", "put", fresh, "A"}).status, 2);
}

// "system make" records the main archive's fingerprint as the launcher does after a merge, so
// the first start of a shipped folder finds the archive as recorded.
TEST(ToolStore, SystemMakeRecordsTheMainArchive) {
    TempInstall install;
    const std::string pf = install.root().string();
    install.write("data.grf", std::string(5000, 'g'));
    store::writeConfigPairs({"GRF_NAME", "data.grf"}, install.data());
    // No archive is named, so the tool takes it from GRF_NAME in the configuration written above.
    auto made = runTool({"--program-folder", pf, "system", "make"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The record sits in vorn.system under "data", the archive's name without its extension.
    EXPECT_EQ(store::readConfigValue("data", install.data(), "vorn.system"),
              store::fileFingerprint(install.root() / "data.grf"));
    EXPECT_NE(made.out.find(store::fileFingerprint(install.root() / "data.grf")), std::string::npos);
    // A name given on the command line takes the place of the configured one, so this fails
    // although data.grf exists.
    EXPECT_EQ(runTool({"--program-folder", pf, "system", "make", "missing.grf"}).status, 1);
}

// An operator's signing round: a key, a signed file that verifies, a changed file that does not,
// a file without a signature.
TEST(ToolStore, SignKeygenFileAndVerify) {
    TempInstall install;
    const std::string keys = (install.root() / "keys").string();
    auto made = runTool({"sign", "keygen", keys});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string publicKey = made.out.substr(0, made.out.find('\n'));
    EXPECT_EQ(publicKey.rfind("ed25519:", 0), 0u);
    EXPECT_EQ(runTool({"sign", "keygen", keys}).status, 1) << "a key is never overwritten";
    const std::string key = keys + "/vorn-signing.key";
    EXPECT_EQ(runTool({"sign", "public-key", key}).out, publicKey + "\n");
    install.write("site/updatelist.json", R"([{"id":1,"file":"p1.grf"}])");
    install.write("site/other.txt", "x");
    const std::string list = (install.root() / "site/updatelist.json").string();
    const std::string other = (install.root() / "site/other.txt").string();
    ASSERT_EQ(runTool({"sign", "file", key, list}).status, 0);
    EXPECT_TRUE(install.exists("site/updatelist.json.sig"));
    EXPECT_EQ(runTool({"sign", "verify", publicKey, list}).out, "valid\n");
    install.write("site/updatelist.json", R"([{"id":1,"file":"p2.grf"}])");
    const auto changed = runTool({"sign", "verify", publicKey, list});
    EXPECT_EQ(changed.out, "invalid\n");
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(runTool({"sign", "verify", publicKey, other}).out, "unsigned\n");

    // A signature holds only for the kind and name it was made for: the update list's signature
    // beside the same bytes as the list-fix list, or as another kind, is worth nothing.
    install.write("site/updatelist.json", R"([{"id":1,"file":"p1.grf"}])");
    install.write("site/listfix.json", install.read("site/updatelist.json"));
    install.write("site/listfix.json.sig", install.read("site/updatelist.json.sig"));
    EXPECT_EQ(runTool({"sign", "verify", publicKey, list}).out, "valid\n");
    EXPECT_EQ(runTool({"sign", "verify", publicKey, (install.root() / "site/listfix.json").string()}).out, "invalid\n");
    EXPECT_EQ(runTool({"sign", "verify", publicKey, list, "--kind", "security-module"}).out, "invalid\n");
    // A file whose name says nothing needs its kind.
    install.write("site/other.txt.sig", install.read("site/updatelist.json.sig"));
    EXPECT_EQ(runTool({"sign", "file", key, other}).status, 2);
    ASSERT_EQ(runTool({"sign", "file", key, other, "--kind", "files-package", "--name", "files.zip"}).status, 0);
    EXPECT_EQ(runTool({"sign", "verify", publicKey, other, "--kind", "files-package", "--name", "files.zip"}).out,
              "valid\n");
}

TEST(ToolStore, ExitStatusesAndMessages) {
    TempInstall install;
    const std::string pf = install.root().string();
    EXPECT_EQ(runTool({"no-such-command"}).status, 2);
    // A missing argument is a usage error and gives 2; a file that cannot be found, on the next
    // line, gives 1.
    EXPECT_EQ(runTool({"fingerprint"}).status, 2);
    EXPECT_EQ(runTool({"fingerprint", pf + "/missing"}).status, 1);

    auto id = runTool({"machine-id"});
    // The test asks the same function in its own process, so the comparison holds on whichever
    // machine it runs.
    EXPECT_EQ(id.out, platform::machineId() + "\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "sandbox"}).out, "false\n");

    // A fresh program folder starts with language 0. The value set next is read back by another
    // run, so it must have been saved.
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "get"}).out, "0\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "set", "1"}).status, 0);
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "get"}).out, "1\n");
    // Looked up after the switch to language 1.
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "text", "117"}).out, "Seu jogo está atualizado!\n");
    auto missing = runTool({"--program-folder", pf, "lang", "text", "999"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Chave \"999\" não encontrada no arquivo JSON"), std::string::npos);

    ASSERT_EQ(runTool({"--program-folder", pf, "log", "boom", "extra"}).status, 0);
    // Only the end of the entry is compared: message, detail in brackets, and a carriage return
    // with line feed on each platform.
    EXPECT_NE(install.read("vorn/vorn.log").find("] - boom - [extra]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn
