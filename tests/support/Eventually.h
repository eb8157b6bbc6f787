#pragma once
// Waits for a condition that another thread or process makes true.
#include <chrono>
#include <thread>

namespace vorn::test {

// Checks `condition` every 10 ms until it holds or `limit` has passed; its last answer.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace vorn::test
