/*
 * Passes work to the application object's thread through Qt's event loop, either queued or with
 * the caller blocked until it ends. The application object must exist before construction, which
 * connects to it.
 */
#include "ui/platform/QtUiDispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace vorn::ui {

QtUiDispatcher::QtUiDispatcher() : m_quitting(std::make_shared<std::atomic<bool>>(false)) {
    // The handler holds its own share of the flag, so it may outlive the dispatcher.
    auto flag = m_quitting;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [flag] { *flag = true; });
}

void QtUiDispatcher::queue(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void QtUiDispatcher::runAndWait(std::function<void()> work) {
    // A blocking queued call to the caller's own thread would deadlock.
    if (isUiThread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            // An exception must not escape into Qt's event loop, so it is carried back and raised
            // in the caller.
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

bool QtUiDispatcher::isUiThread() const {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtUiDispatcher::processPending() {
    if (isUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtUiDispatcher::isTerminating() const { return *m_quitting || QCoreApplication::closingDown(); }

}  // namespace vorn::ui
