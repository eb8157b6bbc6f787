// The window tests run in one offscreen Qt application with the Qt dispatcher as the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/Process.h"
#include "ui/platform/BrowserRuntime.h"

namespace {

int runTests(int argc, char** argv) {
    // The offscreen screen is a desktop's 1920 x 1080 (its default 800 x 600 is smaller than the
    // skins the tests lay out, which would then be scaled down to fit). The screen's file is this
    // process's own: test processes run side by side, and each reads its file as it starts.
    const std::string platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "offscreen";
    // The file sits in the working folder under a plain name: the platform's arguments are split
    // at colons, so a path with a drive letter cannot be one.
    const std::filesystem::path config =
        "vorn-ui-tests-screen-" + std::to_string(vorn::platform::currentProcessId()) + ".json";
    if (platform == "offscreen") {
        std::ofstream(config) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + config.generic_string()));
    }
    vorn::ui::BrowserRuntime::prepareProcess();
    QApplication app(argc, argv);
    std::error_code ignored;
    std::filesystem::remove(config, ignored);
    vorn::ui::BrowserRuntime::configure();
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // As the launcher does: the application is gone when runTests returns.
    vorn::platform::endProcess(runTests(argc, argv));
}
