// The window tests run in one offscreen Qt application with the Qt dispatcher as the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/UiDispatcher.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/platform/QtUiDispatcher.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vorn::ui::BrowserRuntime::prepareProcess();
    QApplication app(argc, argv);
    vorn::ui::BrowserRuntime::configure();
    QApplication::setQuitOnLastWindowClosed(false);
    vorn::platform::installUiDispatcher(std::make_shared<vorn::ui::QtUiDispatcher>());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vorn::platform::installUiDispatcher(nullptr);
    return result;
}
