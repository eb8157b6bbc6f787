/*
 * Runs a Job on a worker thread while the test thread watches its state, cancels it and waits, so
 * the two callbacks and the end states are checked across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/Job.h"

namespace vorn {
namespace {

TEST(Job, ReportsReachTheSinkAndCancelReachesTheWork) {
    Job job;
    std::vector<JobReport> reports;
    job.setReportSink([&](const JobReport& r) { reports.push_back(r); });
    std::atomic<int> stops{0};
    job.setCancelHandler([&] { ++stops; });
    EXPECT_EQ(job.state(), Job::State::Waiting);

    std::thread worker([&] {
        job.markRunning();
        job.reportText("half", 50);
        while (!job.isCancelled()) std::this_thread::yield();
        job.markFinished(Job::State::Cancelled);
    });
    while (job.state() != Job::State::Running) std::this_thread::yield();
    job.cancel();
    job.cancel();  // once is enough
    job.wait();
    // After the join the worker can append nothing more, so the plain vector is read without a
    // lock. Two cancels still give stops == 1.
    worker.join();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(job.state(), Job::State::Cancelled);
    EXPECT_TRUE(job.isFinished());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "half");
    EXPECT_EQ(reports[0].percent, 50);
    EXPECT_FALSE(reports[0].httpStatus.has_value());
}

TEST(Job, WaitReturnsForEveryEnd) {
    for (const auto end : {Job::State::Succeeded, Job::State::Failed, Job::State::Cancelled}) {
        Job job;
        std::thread worker([&] {
            job.markRunning();
            job.markFinished(end);
        });
        job.wait();
        worker.join();
        EXPECT_EQ(job.state(), end);
    }
}

}  // namespace
}  // namespace vorn
