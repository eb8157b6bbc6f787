#include <gtest/gtest.h>

#include "store/ConfiFile.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::RunTool;
using test::TempInstall;

TEST(ToolStore, CryptRoundTripKeepsTheTextAsItIs) {
    const std::string text = "  line one\nação  ";
    auto enc = RunTool({"crypt", "encrypt"}, text);
    ASSERT_EQ(enc.status, 0) << enc.err;
    auto dec = RunTool({"crypt", "decrypt"}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, text);
}

TEST(ToolStore, ConfigSealGetSetShow) {
    TempInstall install;
    const std::string file = (install.Data() / "config.json").string();
    ASSERT_EQ(RunTool({"config", "seal", file}, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})").status, 0);
    EXPECT_EQ(RunTool({"config", "get", file, "MAX_CLIENTS"}).out, "3\n");
    EXPECT_EQ(RunTool({"config", "show", file}).out, R"({"URL_BASE":"http://x","MAX_CLIENTS":3})");
    ASSERT_EQ(RunTool({"config", "set", file, "A", "1", "B", "2"}).status, 0);
    EXPECT_EQ(RunTool({"config", "show", file}).out, R"({"A":"1","B":"2"})");

    auto odd = RunTool({"config", "set", file, "A", "1", "B"});
    EXPECT_EQ(odd.status, 1);
    EXPECT_NE(odd.err.find("Número ímpar de elementos em AData"), std::string::npos);
    EXPECT_EQ(RunTool({"config", "seal", file}, "[1,2]").status, 1);
}

TEST(ToolStore, ExitStatusesAndMessages) {
    TempInstall install;
    const std::string pf = install.Root().string();
    EXPECT_EQ(RunTool({"no-such-command"}).status, 2);
    EXPECT_EQ(RunTool({"fingerprint"}).status, 2);
    EXPECT_EQ(RunTool({"fingerprint", pf + "/missing"}).status, 1);

    auto id = RunTool({"machine-id"});
    EXPECT_EQ(id.out, GetMachineId() + "\n");
    EXPECT_EQ(RunTool({"--program-folder", pf, "sandbox"}).out, "false\n");

    EXPECT_EQ(RunTool({"--program-folder", pf, "lang", "get"}).out, "0\n");
    EXPECT_EQ(RunTool({"--program-folder", pf, "lang", "set", "1"}).status, 0);
    EXPECT_EQ(RunTool({"--program-folder", pf, "lang", "get"}).out, "1\n");
    EXPECT_EQ(RunTool({"--program-folder", pf, "lang", "text", "117"}).out, "Seu jogo está atualizado!\n");
    auto missing = RunTool({"--program-folder", pf, "lang", "text", "999"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Chave \"999\" não encontrada no arquivo JSON"), std::string::npos);

    ASSERT_EQ(RunTool({"--program-folder", pf, "log", "boom", "extra"}).status, 0);
    EXPECT_NE(install.Read("vorn/vorn.log").find("] - boom - [extra]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace vorn
