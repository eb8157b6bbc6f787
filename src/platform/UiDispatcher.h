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
    virtual void queue(std::function<void()> work) = 0;
    // Runs `work` on the UI thread and waits for it (runs it directly on the UI thread itself).
    // An exception thrown by `work` reaches the caller.
    virtual void runAndWait(std::function<void()> work) = 0;
    virtual bool isUiThread() const = 0;
    // Runs the UI work that is pending now (UI thread only).
    virtual void processPending() = 0;
    // True once the application is ending.
    virtual bool isTerminating() const = 0;
};

// The process-wide dispatcher. Before one is installed, a LoopDispatcher whose UI thread is the
// first thread that asks serves.
UiDispatcher& uiDispatcher();
void installUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher);

// A dispatcher with its own queue; the thread that creates it is its UI thread. That thread
// runs queued work when it calls processPending or runUntil.
class LoopDispatcher : public UiDispatcher {
public:
    LoopDispatcher();
    void queue(std::function<void()> work) override;
    void runAndWait(std::function<void()> work) override;
    bool isUiThread() const override;
    void processPending() override;
    bool isTerminating() const override { return m_terminating; }
    void setTerminating() { m_terminating = true; }
    // Runs queued work until `done` answers true, checked after each item and after each wake();
    // between them the thread sleeps. Whoever changes what `done` looks at calls wake().
    void runUntil(const std::function<bool()>& done);
    // Makes runUntil check its condition again (any thread).
    void wake();
    // Runs `work` on a new thread while this (UI) thread serves the queue; returns when the work
    // has ended and raises what it raised.
    void runWorker(const std::function<void()>& work);

private:
    std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_woken = false;
    std::atomic<bool> m_terminating{false};
};

// Waits `milliseconds`. On the UI thread pending UI work keeps running meanwhile; on any other
// thread it only waits. Ends early when the application is ending.
void delay(int milliseconds);

}  // namespace vorn::platform
