#include "ui/platform/QtUiDispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace vorn::ui {

QtUiDispatcher::QtUiDispatcher() : quitting_(std::make_shared<std::atomic<bool>>(false)) {
    auto flag = quitting_;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [flag] { *flag = true; });
}

void QtUiDispatcher::Queue(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtUiDispatcher::RunAndWait(std::function<void()> work) {
    if (IsUiThread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

bool QtUiDispatcher::IsUiThread() const {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtUiDispatcher::ProcessPending() {
    if (IsUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtUiDispatcher::IsTerminating() const { return *quitting_ || QCoreApplication::closingDown(); }

}  // namespace vorn::ui
