#pragma once
// Helpers of the window tests: running the event loop until something happened, and pictures.
// Window tests whose checks are written for the POSIX side of the platform layer skip themselves in
// the Windows build, with the reason (what covers the Windows side instead).
#ifdef _WIN32
#define VORN_SKIP_ON_WINDOWS(why) GTEST_SKIP() << (why)
#else
#define VORN_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <filesystem>

namespace vorn::test {

// Runs the event loop until `done` or the time limit.
template <typename F>
bool pumpUntil(F&& done, int limitMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return done();
}

// Runs the event loop for `ms` milliseconds.
inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Writes a picture of one colour (the format from the name's extension).
inline void writePicture(const std::filesystem::path& path, int width, int height, QColor color = Qt::red) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    image.save(QString::fromStdString(path.string()));
}

}  // namespace vorn::test
