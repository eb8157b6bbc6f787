#include "ui/platform/Background.h"

#include <QThreadPool>

namespace vorn::ui {

namespace {

// Requests to an unresponsive server may each hold a worker until their time limit, so the pool
// is larger than the machine's core count; it belongs to the application, which waits for it.
constexpr int kMaxWorkers = 16;

QThreadPool* pool() {
    static QPointer<QThreadPool> instance;
    if (!instance) {
        instance = new QThreadPool(QCoreApplication::instance());
        instance->setMaxThreadCount(kMaxWorkers);
    }
    return instance;
}

}  // namespace

void startOnWorker(std::function<void()> task) { pool()->start(std::move(task)); }

}  // namespace vorn::ui
