#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/Paths.h"
#include "platform/UiDispatcher.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/GrfMerger.h"

namespace vorn {
namespace {

using test::TempInstall;

// Runs a merge on a worker while this thread serves as the UI thread; returns the result and
// the progress reports the hook received.
struct MergeOutcome {
    bool result = false;
    std::vector<int> reports;
};

MergeOutcome merge(bool library, const std::string& update, const std::string& main) {
    auto ui = std::make_shared<platform::LoopDispatcher>();
    platform::installUiDispatcher(ui);
    MergeOutcome outcome;
    update::setMergeProgressHook([&](int percent, const std::string& name) {
        EXPECT_TRUE(ui->isUiThread());
        EXPECT_EQ(name, update);
        outcome.reports.push_back(percent);
    });
    const auto file = platform::programFolder() / update;
    ui->runWorker([&] {
        outcome.result = library ? update::GrfMerger::mergeInProcess(file, main, update) : update::GrfMerger::mergeWithProgram(file, main);
    });
    platform::installUiDispatcher(nullptr);
    return outcome;
}

TEST(GrfLib, MissingLibraryFailsAtOnce) {
    TempInstall install;
    install.write("u.grf", "DATA");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.reports.empty());
}

TEST(GrfLib, LibraryMergeReportsProgressAndAFinal100) {
    TempInstall install;
    test::installGrfStandIns(install.data().string());
    install.write("u.grf", "SLOW-DATA");
    install.write("data.grf", "MAIN-");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(install.read("data.grf"), "MAIN-SLOW-DATA");
    ASSERT_GE(r.reports.size(), 3u) << "polled every 200 ms during a one-second merge";
    EXPECT_EQ(r.reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.reports.begin(), r.reports.end()));
}

TEST(GrfLib, FailedLibraryMergeSendsNoFinalReport) {
    TempInstall install;
    test::installGrfStandIns(install.data().string());
    install.write("u.grf", "FAIL");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(r.reports.empty());
    EXPECT_NE(r.reports.back(), 100);
}

TEST(GrfLib, LibraryWithoutTheEntryPointsFails) {
    TempInstall install;
    // A valid shared library without the entry points: zlib.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", install.data() / "vorngrf.so");
    install.write("u.grf", "DATA");
    EXPECT_FALSE(merge(true, "u.grf", "data.grf").result);
}

TEST(GrfLib, ToolMergeRunsTheScriptAndRemovesIt) {
    TempInstall install;
    test::installGrfStandIns(install.data().string());
    install.write("my patch.grf", "P1");
    EXPECT_TRUE(merge(false, "my patch.grf", "data.grf").result) << "a missing main archive is created";
    EXPECT_EQ(install.read("data.grf"), "P1");
    install.write("nochange.grf", "NOCHANGE");
    EXPECT_TRUE(merge(false, "nochange.grf", "data.grf").result) << "true while the main archive exists";
    install.write("other.grf", "NOCHANGE");
    EXPECT_FALSE(merge(false, "other.grf", "absent.grf").result);
    for (const auto& e : std::filesystem::directory_iterator(install.root()))
        EXPECT_NE(e.path().extension(), ".sh") << e.path();
}

TEST(GrfLib, ScriptQuotesPathsAsSingleWords) {
    EXPECT_EQ(update::GrfMerger::mergeScript("/g/vorn", "/g/data.grf", "/g/it's $(x).grf"),
              "#!/bin/sh\n'/g/vorn/vorngrf' -merge '/g/data.grf' '/g/it'\\''s $(x).grf'\n");
}

}  // namespace
}  // namespace vorn
