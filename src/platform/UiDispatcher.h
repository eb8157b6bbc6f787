#pragma once
// The user-interface thread as the core sees it. Workers queue work to it (without waiting) or
// run work there and wait; Delay keeps it responsive while it pauses. The Qt program installs a
// dispatcher over its event loop; vorn-tool and the tests use LoopDispatcher.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorn::platform {

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    // Queues `work` to run on the UI thread later; returns at once.
    virtual void Queue(std::function<void()> work) = 0;
    // Runs `work` on the UI thread and waits for it (runs it directly on the UI thread itself).
    // An exception thrown by `work` reaches the caller.
    virtual void RunAndWait(std::function<void()> work) = 0;
    virtual bool IsUiThread() const = 0;
    // Runs the UI work that is pending now (UI thread only).
    virtual void ProcessPending() = 0;
    // True once the application is ending.
    virtual bool IsTerminating() const = 0;
};

// The process-wide dispatcher. Before one is installed, a LoopDispatcher whose UI thread is the
// first thread that asks serves.
UiDispatcher& Ui();
void InstallUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher);

// A dispatcher with its own queue; the thread that creates it is its UI thread. That thread
// runs queued work when it calls ProcessPending or RunUntil.
class LoopDispatcher : public UiDispatcher {
public:
    LoopDispatcher();
    void Queue(std::function<void()> work) override;
    void RunAndWait(std::function<void()> work) override;
    bool IsUiThread() const override;
    void ProcessPending() override;
    bool IsTerminating() const override { return terminating_; }
    void SetTerminating() { terminating_ = true; }
    // Runs queued work until `done` answers true (checked after each item and at least every
    // 10 ms).
    void RunUntil(const std::function<bool()>& done);
    // Runs `work` on a new thread while this (UI) thread serves the queue; returns when the work
    // has ended and raises what it raised.
    void RunWorker(const std::function<void()>& work);

private:
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::atomic<bool> terminating_{false};
};

// Waits `milliseconds`. On the UI thread pending UI work keeps running meanwhile; on any other
// thread it only waits. Ends early when the application is ending.
void Delay(int milliseconds);

}  // namespace vorn::platform
