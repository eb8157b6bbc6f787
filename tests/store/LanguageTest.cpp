#include <gtest/gtest.h>

#include "common/Error.h"
#include "common/Json.h"
#include "game/GameClient.h"
#include "platform/Files.h"
#include "store/Language.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

TEST(LanguageSetting, MissingOrDamagedFileReadsAsEnglish) {
    TempInstall install;
    EXPECT_EQ(store::readLanguageSetting(), 0);
    EXPECT_EQ(store::languageTableFor(store::readLanguageSetting()), "eng.json");
    for (const char* text : {"[LANG]\r\nSET_LANG=abc\r\n", "[OTHER]\r\nSET_LANG=2\r\n", "garbage", ""}) {
        install.write("vorn/lang/lang.ini", text);
        EXPECT_EQ(store::readLanguageSetting(), 0) << text;
    }
}

TEST(LanguageSetting, SetWritesTheIniAndKeepsOtherEntries) {
    TempInstall install;
    store::writeLanguageSetting(2);
    EXPECT_EQ(install.read("vorn/lang/lang.ini"), "[LANG]\r\nSET_LANG=2\r\n");
    EXPECT_EQ(store::readLanguageSetting(), 2);

    install.write("vorn/lang/lang.ini", "[OTHER]\nA=1\n\n[LANG]\nX=5\nSET_LANG=0\n[MORE]\nB=2\n");
    store::writeLanguageSetting(1);
    EXPECT_EQ(store::readLanguageSetting(), 1);
    EXPECT_EQ(install.read("vorn/lang/lang.ini"),
              "[OTHER]\r\nA=1\r\n\r\n[LANG]\r\nX=5\r\nSET_LANG=1\r\n[MORE]\r\nB=2\r\n");

    install.write("vorn/lang/lang.ini", "[LANG]\nX=5\n\n[MORE]\nB=2\n");
    store::writeLanguageSetting(2);
    EXPECT_EQ(install.read("vorn/lang/lang.ini"), "[LANG]\r\nX=5\r\nSET_LANG=2\r\n\r\n[MORE]\r\nB=2\r\n");
}

TEST(LanguageTables, ChoiceKeepsTheOldNameForUnknownValues) {
    EXPECT_EQ(store::languageTableFor(0, "br.json"), "eng.json");
    EXPECT_EQ(store::languageTableFor(1), "br.json");
    EXPECT_EQ(store::languageTableFor(2), "esp.json");
    EXPECT_EQ(store::languageTableFor(3, "br.json"), "br.json");
    EXPECT_EQ(store::languageTableFor(3), "");
}

TEST(LanguageTables, UnknownSettingMakesEveryLookupFailWithTheFileError) {
    TempInstall install;
    store::writeLanguageSetting(3);
    const std::string table = store::languageTableFor(store::readLanguageSetting());
    EXPECT_THROW(store::languageText("115", table), IoError);
}

TEST(LanguageTables, ShippedTablesHoldEveryKeyWithText) {
    TempInstall install;
    const char* keys[] = {"101", "102", "103", "105", "106", "107", "108", "109", "110", "111",
                          "112", "113", "115", "116", "117", "118", "120", "121", "122", "123",
                          "124", "126", "127", "128", "132", "133", "134", "135", "136", "137"};
    for (const char* table : {"eng.json", "br.json", "esp.json"}) {
        for (const char* key : keys) EXPECT_FALSE(store::languageText(key, table).empty()) << table << " " << key;
    }
    EXPECT_NE(store::languageText("117", "br.json"), store::languageText("117", "eng.json"));
    try {
        store::languageText("999", "eng.json");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Chave \"999\" não encontrada no arquivo JSON");
    }
}

}  // namespace
}  // namespace vorn
