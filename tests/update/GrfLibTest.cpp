/*
 * Tests both ways of merging an update archive into the main one: through a loaded library and
 * through a shell script that runs a tool. The tests fill a temporary install with short texts in
 * place of archives and call Merge, which runs the work on a worker and gathers the progress
 * reports on the calling thread. The outcome is then read from the result, the reports and the
 * files left on disk; the script's quoting is checked on its text alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/UiDispatcher.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/GrfLib.h"

namespace vorn {
namespace {

using test::TempInstall;

// Runs a merge on a worker while this thread serves as the UI thread; returns the result and
// the progress reports the hook received.
struct MergeOutcome {
    bool result = false;
    std::vector<int> reports;
};

MergeOutcome Merge(bool library, const std::string& update, const std::string& main) {
    auto ui = std::make_shared<platform::LoopDispatcher>();
    // Must be in place before the worker starts, as the hook's reports have to arrive on this
    // thread.
    platform::InstallUiDispatcher(ui);
    MergeOutcome outcome;
    SetMergeProgressHook([&](int percent, const std::string& name) {
        // The reports are added without a lock, which relies on the hook running on the UI thread
        // and not on the merge's worker.
        EXPECT_TRUE(ui->IsUiThread());
        EXPECT_EQ(name, update);
        outcome.reports.push_back(percent);
    });
    ui->RunWorker([&] { outcome.result = library ? TGrfLib::MergeGrf5(update, main) : TGrfLib::MergeGrf(update, main); });
    platform::InstallUiDispatcher(nullptr);
    return outcome;
}

TEST(GrfLib, MissingLibraryFailsAtOnce) {
    TempInstall install;
    install.Write("u.grf", "DATA");
    auto r = Merge(true, "u.grf", "data.grf");
    // No library was put into the install, so the merge fails before a single progress report.
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.reports.empty());
}

TEST(GrfLib, LibraryMergeReportsProgressAndAFinal100) {
    TempInstall install;
    test::InstallGrfStandIns(install.Data().string());
    install.Write("u.grf", "SLOW-DATA");
    install.Write("data.grf", "MAIN-");
    auto r = Merge(true, "u.grf", "data.grf");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(install.Read("data.grf"), "MAIN-SLOW-DATA");
    // One second at 200 ms is about five polls; asking for three leaves room on a slow machine.
    ASSERT_GE(r.reports.size(), 3u) << "polled every 200 ms during a one-second merge";
    EXPECT_EQ(r.reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.reports.begin(), r.reports.end()));
}

TEST(GrfLib, FailedLibraryMergeSendsNoFinalReport) {
    TempInstall install;
    test::InstallGrfStandIns(install.Data().string());
    install.Write("u.grf", "FAIL");
    auto r = Merge(true, "u.grf", "data.grf");
    EXPECT_FALSE(r.result);
    // Progress was already reported when the merge failed, so only the closing 100 tells success
    // from failure.
    EXPECT_FALSE(r.reports.empty());
    EXPECT_NE(r.reports.back(), 100);
}

TEST(GrfLib, LibraryWithoutTheEntryPointsFails) {
    TempInstall install;
    // A valid shared library without the entry points: zlib.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", install.Data() / "vorngrf.so");
    install.Write("u.grf", "DATA");
    EXPECT_FALSE(Merge(true, "u.grf", "data.grf").result);
}

TEST(GrfLib, ToolMergeRunsTheScriptAndRemovesIt) {
    TempInstall install;
    test::InstallGrfStandIns(install.Data().string());
    // The space in the name shows that the path reaches the tool as one word when the script
    // really runs.
    install.Write("my patch.grf", "P1");
    EXPECT_TRUE(Merge(false, "my patch.grf", "data.grf").result) << "a missing main archive is created";
    EXPECT_EQ(install.Read("data.grf"), "P1");
    install.Write("nochange.grf", "NOCHANGE");
    // The main archive exists here from the merge above. The same content fails below with
    // absent.grf, which does not exist.
    EXPECT_TRUE(Merge(false, "nochange.grf", "data.grf").result) << "true while the main archive exists";
    install.Write("other.grf", "NOCHANGE");
    EXPECT_FALSE(Merge(false, "other.grf", "absent.grf").result);
    for (const auto& e : std::filesystem::directory_iterator(install.Root()))
        EXPECT_NE(e.path().extension(), ".sh") << e.path();
}

TEST(GrfLib, ScriptQuotesPathsAsSingleWords) {
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. The $(x) stays plain text and is not run.
    EXPECT_EQ(TGrfLib::MergeScript("/g/vorn", "/g/data.grf", "/g/it's $(x).grf"),
              "#!/bin/sh\n'/g/vorn/vorngrf' -merge '/g/data.grf' '/g/it'\\''s $(x).grf'\n");
}

}  // namespace
}  // namespace vorn
