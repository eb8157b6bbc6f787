#include <gtest/gtest.h>

#include "common/Error.h"
#include "store/EventLog.h"
#include "support/TempInstall.h"

namespace vorn {
namespace {

using test::TempInstall;

TEST(EventLog, LineLayout) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 0;
    EXPECT_EQ(store::EventLog::formatLine("x", "y", t, t), "[03/03/2025 - 14:05:00] - x - [y]");
    EXPECT_EQ(store::EventLog::formatLine("x", "", t, t), "[03/03/2025 - 14:05:00] - x - []");
}

TEST(EventLog, CreatesThenAppendsLinesInTheCodePage) {
    TempInstall install;
    store::EventLog::append("first", "");
    std::string log = install.read("vorn/vorn.log");
    ASSERT_EQ(log.size(), std::string("[dd/mm/yyyy - hh:nn:ss] - first - []\r\n").size());
    EXPECT_EQ(log.substr(log.size() - 12), "first - []\r\n");

    store::EventLog::append("segundo ação", "file: a.grf");
    const std::string log2 = install.read("vorn/vorn.log");
    EXPECT_EQ(log2.substr(0, log.size()), log) << "the first line is unchanged";
    EXPECT_NE(log2.find("segundo a\xE7\xE3o - [file: a.grf]\r\n"), std::string::npos) << "Windows-1252 bytes";
}

TEST(EventLog, MissingDataFolderRaises) {
    TempInstall install;
    std::filesystem::remove_all(install.data());
    EXPECT_THROW(store::EventLog::append("x", "y"), IoError);
}

}  // namespace
}  // namespace vorn
