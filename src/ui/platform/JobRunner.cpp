#include "ui/platform/JobRunner.h"

#include <QThreadPool>

namespace vorn::ui {

namespace {

// Requests to an unresponsive server may each hold a worker until their time limit, so the pool
// is larger than the machine's core count; it belongs to the application, which waits for it.
constexpr int kMaxWorkers = 16;
// Long waits take a thread each; the bound only guards against a runaway.
constexpr int kMaxLongWaits = 256;

QThreadPool* pool(Workers workers) {
    static QPointer<QThreadPool> instances[2];
    QPointer<QThreadPool>& instance = instances[workers == Workers::Pool ? 0 : 1];
    if (!instance) {
        instance = new QThreadPool(QCoreApplication::instance());
        instance->setMaxThreadCount(workers == Workers::Pool ? kMaxWorkers : kMaxLongWaits);
    }
    return instance;
}

}  // namespace

void startOnWorker(std::function<void()> task, Workers workers) { pool(workers)->start(std::move(task)); }

void runOnUiThread(const QPointer<QObject>& context, std::function<void()> work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, work = std::move(work)] {
            if (context) work();
        },
        Qt::QueuedConnection);
}

}  // namespace vorn::ui
