#pragma once
// The UI thread of the core, served by Qt's event loop.
#include <QObject>
#include <atomic>

#include "platform/UiDispatcher.h"

namespace vorn::ui {

class QtUiDispatcher : public platform::UiDispatcher {
public:
    QtUiDispatcher();
    void queue(std::function<void()> work) override;
    void runAndWait(std::function<void()> work) override;
    bool isUiThread() const override;
    void processPending() override;
    bool isTerminating() const override;

private:
    std::shared_ptr<std::atomic<bool>> m_quitting;
};

}  // namespace vorn::ui
