/*
 * Hands work from many threads to one owning thread through a queue under a mutex. Queued items
 * run when that thread calls processPending or runUntil; runAndWait adds a future, so its caller
 * sleeps until the item has run. A flag set by wake under the same mutex makes runUntil test its
 * condition again. A process-wide pointer, with a mutex of its own, holds the dispatcher in use.
 */
#include "platform/UiDispatcher.h"

#include <chrono>
#include <exception>
#include <future>

namespace vorn::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<UiDispatcher> g_dispatcher;

}  // namespace

UiDispatcher& uiDispatcher() {
    std::lock_guard lock(g_mutex);
    if (!g_dispatcher) g_dispatcher = std::make_shared<LoopDispatcher>();
    // The reference owns nothing: it stays valid only while the dispatcher remains installed or is
    // owned elsewhere.
    return *g_dispatcher;
}

void installUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher) {
    std::lock_guard lock(g_mutex);
    g_dispatcher = std::move(dispatcher);
}

LoopDispatcher::LoopDispatcher() : m_uiThread(std::this_thread::get_id()) {}

void LoopDispatcher::queue(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_cv.notify_all();
}

void LoopDispatcher::runAndWait(std::function<void()> work) {
    // Queueing here would wait forever, since only this thread empties the queue.
    if (isUiThread()) {
        work();
        return;
    }
    // std::function needs a copyable callable and packaged_task can only be moved, hence the
    // shared pointer.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    queue([task] { (*task)(); });
    done.get();
}

bool LoopDispatcher::isUiThread() const { return std::this_thread::get_id() == m_uiThread; }

void LoopDispatcher::processPending() {
    if (!isUiThread()) return;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole queue lets items run without the lock, so they may queue more; that
        // waits for the next call.
        batch.swap(m_queue);
    }
    for (auto& work : batch) work();
}

void LoopDispatcher::runUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return !m_queue.empty() || m_woken; });
            m_woken = false;
            // Woken without work: go back and ask `done` again.
            if (m_queue.empty()) continue;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
    processPending();
}

void LoopDispatcher::wake() {
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_all();
}

void LoopDispatcher::runWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set before wake(), or the UI thread could test the old value and sleep on. `failure` is
        // read only after the join.
        done = true;
        wake();
    });
    runUntil([&] { return done.load(); });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void delay(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    UiDispatcher& ui = uiDispatcher();
    const bool onUi = ui.isUiThread();
    while (Clock::now() < end && !ui.isTerminating()) {
        if (onUi) ui.processPending();
        const auto left = end - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(onUi ? 5 : 20)));
    }
}

}  // namespace vorn::platform
