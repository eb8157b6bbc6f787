#pragma once
// The UI thread of the core, served by Qt's event loop.
#include <QObject>
#include <atomic>

#include "platform/UiDispatcher.h"

namespace vorn::ui {

class QtUiDispatcher : public platform::UiDispatcher {
public:
    QtUiDispatcher();
    void Queue(std::function<void()> work) override;
    void RunAndWait(std::function<void()> work) override;
    bool IsUiThread() const override;
    void ProcessPending() override;
    bool IsTerminating() const override;

private:
    std::shared_ptr<std::atomic<bool>> quitting_;
};

}  // namespace vorn::ui
