#include "platform/UiDispatcher.h"

#include <chrono>
#include <exception>
#include <future>

namespace vorn::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<UiDispatcher> g_dispatcher;

}  // namespace

UiDispatcher& Ui() {
    std::lock_guard lock(g_mutex);
    if (!g_dispatcher) g_dispatcher = std::make_shared<LoopDispatcher>();
    return *g_dispatcher;
}

void InstallUiDispatcher(std::shared_ptr<UiDispatcher> dispatcher) {
    std::lock_guard lock(g_mutex);
    g_dispatcher = std::move(dispatcher);
}

LoopDispatcher::LoopDispatcher() : uiThread_(std::this_thread::get_id()) {}

void LoopDispatcher::Queue(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    cv_.notify_all();
}

void LoopDispatcher::RunAndWait(std::function<void()> work) {
    if (IsUiThread()) {
        work();
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    Queue([task] { (*task)(); });
    done.get();
}

bool LoopDispatcher::IsUiThread() const { return std::this_thread::get_id() == uiThread_; }

void LoopDispatcher::ProcessPending() {
    if (!IsUiThread()) return;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    for (auto& work : batch) work();
}

void LoopDispatcher::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !queue_.empty(); });
            if (queue_.empty()) continue;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
    }
    ProcessPending();
}

void LoopDispatcher::RunWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    RunUntil([&] { return done.load(); });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void Delay(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    UiDispatcher& ui = Ui();
    const bool onUi = ui.IsUiThread();
    while (Clock::now() < end && !ui.IsTerminating()) {
        if (onUi) ui.ProcessPending();
        const auto left = end - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(onUi ? 5 : 20)));
    }
}

}  // namespace vorn::platform
