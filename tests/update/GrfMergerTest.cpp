#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/Paths.h"
#include "support/TempInstall.h"
#include "support/UpdateServer.h"
#include "update/GrfMerger.h"

namespace vorn {
namespace {

using test::TempInstall;

// Runs a merge on a worker; returns the result and the progress reports it made.
struct MergeOutcome {
    bool result = false;
    std::vector<int> reports;
};

MergeOutcome merge(bool library, const std::string& update, const std::string& main) {
    MergeOutcome outcome;
    const auto file = platform::programFolder() / update;
    std::thread worker([&] {
        const auto mergingThread = std::this_thread::get_id();
        outcome.result =
            library ? update::GrfMerger::mergeInProcess(file, main,
                                                        [&](int percent) {
                                                            EXPECT_EQ(std::this_thread::get_id(), mergingThread);
                                                            outcome.reports.push_back(percent);
                                                        })
                    : update::GrfMerger::mergeWithProgram(file, main);
    });
    worker.join();
    return outcome;
}

TEST(GrfMerger, MissingLibraryFailsAtOnce) {
    TempInstall install;
    install.write("u.grf", "DATA");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_FALSE(r.result);
    EXPECT_TRUE(r.reports.empty());
}

TEST(GrfMerger, LibraryMergeReportsProgressAndAFinal100) {
    TempInstall install;
    test::installGrfStandIns(install.data());
    install.write("u.grf", "SLOW-DATA");
    install.write("data.grf", "MAIN-");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_TRUE(r.result);
    EXPECT_EQ(install.read("data.grf"), "MAIN-SLOW-DATA");
    ASSERT_GE(r.reports.size(), 3u) << "polled every 200 ms during a one-second merge";
    EXPECT_EQ(r.reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.reports.begin(), r.reports.end()));
}

TEST(GrfMerger, FailedLibraryMergeSendsNoFinalReport) {
    TempInstall install;
    test::installGrfStandIns(install.data());
    install.write("u.grf", "FAIL");
    auto r = merge(true, "u.grf", "data.grf");
    EXPECT_FALSE(r.result);
    EXPECT_FALSE(r.reports.empty());
    EXPECT_NE(r.reports.back(), 100);
}

TEST(GrfMerger, LibraryWithoutTheEntryPointsFails) {
    TempInstall install;
    // A valid shared library without the entry points: zlib.
    std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", install.data() / "vorngrf.so");
    install.write("u.grf", "DATA");
    EXPECT_FALSE(merge(true, "u.grf", "data.grf").result);
}

// The program is started directly (no script or shell reads the paths; blanks and quotes in them
// are safe) and leaves nothing in the program folder.
TEST(GrfMerger, ToolMergeRunsTheProgramDirectly) {
    TempInstall install;
    test::installGrfStandIns(install.data());
    install.write("my patch's $(x).grf", "P1");
    EXPECT_TRUE(merge(false, "my patch's $(x).grf", "data.grf").result) << "a missing main archive is created";
    EXPECT_EQ(install.read("data.grf"), "P1");
    install.write("nochange.grf", "NOCHANGE");
    EXPECT_TRUE(merge(false, "nochange.grf", "data.grf").result) << "the program's exit status decides";
    for (const auto& e : std::filesystem::directory_iterator(install.root()))
        EXPECT_NE(e.path().extension(), ".sh") << e.path();
}

// A program that fails after it appended (a full disk) fails the merge, though the archive
// exists and its time changed.
TEST(GrfMerger, ToolMergeFailsOnTheProgramsExitStatus) {
    TempInstall install;
    test::installGrfStandIns(install.data());
    install.write("data.grf", "MAIN-");
    install.write("full.grf", "FAILTOOL");
    EXPECT_FALSE(merge(false, "full.grf", "data.grf").result);
    EXPECT_EQ(install.read("data.grf"), "MAIN-FAILTOOL") << "the stand-in appended before it failed";
}

}  // namespace
}  // namespace vorn
