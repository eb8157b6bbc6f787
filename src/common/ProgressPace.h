#pragma once
// The pace at which progress reaches a window: at most once per interval (each report repaints
// it), but always when the report is a turn the player must see at once (the end of a file, the
// start of a wait).
#include <chrono>
#include <functional>

namespace vorn {

class ProgressPace {
public:
    using Clock = std::chrono::steady_clock;
    // Four times a second: smooth to the eye, and each repaint of a window that holds a web view
    // composites the whole window (in software where there is no GPU).
    static constexpr std::chrono::milliseconds kDefault{250};

    explicit ProgressPace(std::chrono::milliseconds interval = kDefault,
                          std::function<Clock::time_point()> now = Clock::now)
        : m_interval(interval), m_now(std::move(now)) {}

    // Whether a report is due now; `turn`: it must be shown whatever the pace. A due report is
    // counted as shown.
    bool due(bool turn) {
        const auto now = m_now();
        if (!turn && m_shownOnce && now - m_last < m_interval) return false;
        m_last = now;
        m_shownOnce = true;
        return true;
    }

private:
    std::chrono::milliseconds m_interval;
    std::function<Clock::time_point()> m_now;
    Clock::time_point m_last{};
    bool m_shownOnce = false;
};

}  // namespace vorn
