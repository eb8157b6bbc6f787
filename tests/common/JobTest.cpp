/*
 * Drives a job from both of its ends. The job half, held by the test, cancels, waits and reads the
 * state; the control half, used on a worker thread, marks the work running and finished and hands
 * out the context through which it reports and pauses. Contexts are also built alone, to show how
 * deadlines, sinks and stops pass to the ones derived from them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/Job.h"
#include "common/JobContext.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

struct Step {
    int bar = 0;
};

TEST(Job, ReportsReachTheSinkAndCancelReachesTheWork) {
    std::vector<JobReport> reports;
    auto [job, control] = Job::create([&](const JobReport& r) { reports.push_back(r); });
    EXPECT_EQ(job->state(), Job::State::Waiting);

    std::thread worker([&control = control] {
        control.markRunning();
        control.context().reportText("half", 50);
        control.context().reportEvent(Step{2});
        // The cancel ends the pause at once, however long it was asked to be.
        EXPECT_FALSE(control.context().pause(std::chrono::hours(1)));
        control.markFinished(false);
    });
    while (job->state() != Job::State::Running) std::this_thread::yield();
    // The loop above saw Running, so this cancel meets work under way; it ends the pause, and
    // markFinished(false) then yields Cancelled rather than Succeeded.
    job->cancel();
    job->wait();
    // The worker appends to reports without a lock, so the vector is read only after the join.
    worker.join();
    EXPECT_TRUE(job->isCancelled());
    EXPECT_EQ(job->state(), Job::State::Cancelled);
    EXPECT_TRUE(job->isFinished());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].text, "half");
    EXPECT_EQ(reports[0].percent, 50);
    EXPECT_EQ(reports[0].eventAs<Step>(), nullptr);
    ASSERT_NE(reports[1].eventAs<Step>(), nullptr);
    EXPECT_EQ(reports[1].eventAs<Step>()->bar, 2);
}

TEST(Job, WaitReturnsForEveryEnd) {
    struct Case {
        bool cancel;
        bool failed;
        Job::State end;
    };
    for (const Case c : {Case{false, false, Job::State::Succeeded}, Case{false, true, Job::State::Failed},
                         Case{true, false, Job::State::Cancelled}, Case{true, true, Job::State::Failed}}) {
        auto [job, control] = Job::create();
        // The cancel comes while the job still waits, and markRunning does not wipe it out.
        // Failure outranks it: a cancelled job marked as failed ends as Failed, not Cancelled.
        if (c.cancel) job->cancel();
        std::thread worker([&control = control, c] {
            control.markRunning();
            control.markFinished(c.failed);
        });
        job->wait();
        worker.join();
        EXPECT_EQ(job->state(), c.end);
    }
}

TEST(JobContext, DeadlinesNestAndEndPauses) {
    const JobContext none;
    EXPECT_FALSE(none.shouldEnd());
    EXPECT_FALSE(none.deadline().has_value());
    EXPECT_TRUE(none.pause(1ms));

    const JobContext soon = none.withDeadline(0s);
    EXPECT_TRUE(soon.expired());
    EXPECT_FALSE(soon.pause(1h)) << "a pause never outlasts the deadline";
    EXPECT_EQ(soon.deadlineSeconds(), 0);

    // An inner deadline may come earlier than the outer one, never later.
    const JobContext outer = none.withDeadline(60s);
    // The earlier deadline wins: 3600 s asked of a context limited to 60 s still gives 60.
    EXPECT_EQ(outer.withDeadline(3600s).deadline(), outer.deadline());
    EXPECT_EQ(outer.withDeadline(3600s).deadlineSeconds(), 60);
    EXPECT_LT(*outer.withDeadline(1s).deadline(), *outer.deadline());

    // Derived contexts keep the stop of the work they belong to.
    std::stop_source stop;
    std::vector<std::string> seen;
    const JobContext work([&](const JobReport& r) { seen.push_back("work " + r.text); }, stop.get_token());
    // withSink replaces the sink instead of adding one, so "a" is seen once, as "part a".
    const JobContext part = work.withSink([&](const JobReport& r) { seen.push_back("part " + r.text); });
    part.reportText("a");
    work.reportText("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"part a", "work b"}));
    stop.request_stop();
    EXPECT_TRUE(part.shouldEnd());
    EXPECT_TRUE(part.withDeadline(60s).stopRequested());
}

}  // namespace
}  // namespace vorn
