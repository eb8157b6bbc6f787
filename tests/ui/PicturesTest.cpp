/*
 * Checks that progress widths follow done / total * full width, and that a picture loaded over
 * HTTP replaces the old one only when it can be decoded.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QWidget>

#include "net/HttpClient.h"
#include "support/LoopbackServer.h"
#include "ui/widgets/Pictures.h"

namespace vorn::ui {
namespace {

// With a total of 0 the width is 0 instead of a division by zero. 150 of 100 at 200 gives 300, and
// 2 of 3 at 510 gives 340.
TEST(ProgressBars, WidthFollowsTheRatio) {
    QWidget bar;
    setProgressPictureWidth(&bar, 50, 0, 200);
    EXPECT_EQ(bar.width(), 0);
    setProgressPictureWidth(&bar, 150, 100, 200);
    EXPECT_EQ(bar.width(), 300) << "not limited";
    setProgressWidth(&bar, 2, 3, 510);
    EXPECT_EQ(bar.width(), 340);
}

TEST(LoadPictureFromUrl, LoadsPicturesAndKeepsThePreviousOnFailure) {
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    test::LoopbackServer server;
    server.http().Get("/p.png", [&](const httplib::Request&, httplib::Response& res) {
        // The type says nothing about a picture, so the bytes must decide.
        res.set_content(std::string(png.constData(), static_cast<size_t>(png.size())), "application/octet-stream");
    });
    server.http().Get("/text", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not a picture", "text/plain");
    });
    server.start();
    QPixmap pixmap;
    loadPictureFromUrl(pixmap, server.url() + "/p.png");
    EXPECT_EQ(pixmap.size(), QSize(8, 6));
    // The same pixmap goes through all the calls: text, a refused connection and a file address
    // must each leave the 8 x 6 picture in place.
    loadPictureFromUrl(pixmap, server.url() + "/text");
    EXPECT_EQ(pixmap.size(), QSize(8, 6));
    loadPictureFromUrl(pixmap, "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/x.png");
    EXPECT_EQ(pixmap.size(), QSize(8, 6));
    loadPictureFromUrl(pixmap, "file:///etc/hostname");
    EXPECT_EQ(pixmap.size(), QSize(8, 6));
}

}  // namespace
}  // namespace vorn::ui
