/*
 * Runs the tool's capture command against a real window on an X server started just for the test,
 * then compares the saved picture with the size and colour the window was given. The display must
 * be up and named in DISPLAY before the other programs start, because they inherit it from this
 * process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <filesystem>

#include "support/TempInstall.h"
#include "ui/UiSupport.h"

namespace vorn::ui {
namespace {

// A virtual X display of its own for the test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // A socket file means the number is taken, so the search moves on to the first free one
        // from 140.
        for (m_number = 140; std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(m_number)); ++m_number) {
        }
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral(":%1").arg(m_number), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        // A started process is not yet a usable server: its socket file shows that it is ready for
        // clients.
        m_started = m_server.waitForStarted(5000) &&
                    test::pumpUntil(
                        [&] { return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(m_number)); }, 10000);
    }
    ~VirtualDisplay() {
        // A polite end lets the server remove its socket file, which frees the number for a later
        // run.
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    bool started() const { return m_started; }
    std::string name() const { return ":" + std::to_string(m_number); }

private:
    QProcess m_server;
    int m_number = 0;
    bool m_started = false;
};

TEST(CaptureTest, SavesTheVisibleWindowOfAProcess) {
    // Declared before the window's process and so destroyed after it: the display outlives its
    // client.
    VirtualDisplay display;
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    test::TempDir dir;
    const auto program = dir.path() / "vorn-x-window";
    std::filesystem::copy_file(VORN_TEST_X_WINDOW, program);
    QProcess window;
    window.start(QString::fromStdString(program.string()), {QStringLiteral("3366CC")});
    ASSERT_TRUE(window.waitForStarted(5000));

    const auto file = dir.path() / "shot.png";
    test::ToolResult result;
    // The window maps shortly after the program starts.
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            // Asks in capitals for a program whose file name is in small letters, so the match
            // must ignore case. The last result is kept for the failure message.
            result = test::runProgram(VORN_TEST_TOOL, {"capture", "VORN-X-WINDOW", file.string()});
            return result.status == 0;
        },
        10000))
        << result.err;
    EXPECT_EQ(result.out, "120x80\n");
    QImage shot(QString::fromStdString(file.string()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(120, 80));
    // The middle of the 120 x 80 window, in the colour passed to it as 3366CC.
    EXPECT_EQ(shot.pixelColor(60, 40), QColor(0x33, 0x66, 0xCC));

    // A program without a window, and no such program.
    for (const char* name : {"vorn-tool", "no-such-program"}) {
        // The first name is the tool itself, which is running but has no window.
        result = test::runProgram(VORN_TEST_TOOL, {"capture", name, (dir.path() / "none.png").string()});
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(std::string("Janela não encontrada para o processo: ") + name), std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.png"));
    }
    window.kill();
    window.waitForFinished(3000);
}

}  // namespace
}  // namespace vorn::ui
