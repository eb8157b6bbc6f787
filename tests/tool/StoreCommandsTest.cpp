#include <gtest/gtest.h>

#include "platform/MachineId.h"
#include "store/EncipheredFile.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::runTool;
using test::TempInstall;

TEST(ToolStore, CryptRoundTripKeepsTheTextAsItIs) {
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
    ASSERT_EQ(runTool({"config", "seal", file}, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})").status, 0);
    EXPECT_EQ(runTool({"config", "get", file, "MAX_CLIENTS"}).out, "3\n");
    EXPECT_EQ(runTool({"config", "show", file}).out, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})");
    ASSERT_EQ(runTool({"config", "set", file, "A", "1", "B", "2"}).status, 0);
    EXPECT_EQ(runTool({"config", "show", file}).out, R"({"A":"1","B":"2"})");

    auto odd = runTool({"config", "set", file, "A", "1", "B"});
    EXPECT_EQ(odd.status, 1);
    EXPECT_NE(odd.err.find("Número ímpar de elementos em AData"), std::string::npos);
    EXPECT_EQ(runTool({"config", "seal", file}, "[1,2]").status, 1);
}

TEST(ToolStore, ExitStatusesAndMessages) {
    TempInstall install;
    const std::string pf = install.root().string();
    EXPECT_EQ(runTool({"no-such-command"}).status, 2);
    EXPECT_EQ(runTool({"fingerprint"}).status, 2);
    EXPECT_EQ(runTool({"fingerprint", pf + "/missing"}).status, 1);

    auto id = runTool({"machine-id"});
    EXPECT_EQ(id.out, platform::machineId() + "\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "sandbox"}).out, "false\n");

    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "get"}).out, "0\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "set", "1"}).status, 0);
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "get"}).out, "1\n");
    EXPECT_EQ(runTool({"--program-folder", pf, "lang", "text", "117"}).out, "Seu jogo está atualizado!\n");
    auto missing = runTool({"--program-folder", pf, "lang", "text", "999"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Chave \"999\" não encontrada no arquivo JSON"), std::string::npos);

    ASSERT_EQ(runTool({"--program-folder", pf, "log", "boom", "extra"}).status, 0);
    EXPECT_NE(install.read("vorn/vorn.log").find("] - boom - [extra]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn
