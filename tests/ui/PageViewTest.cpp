// The launcher's own page view (the Windows build's news and live panel) against a real page on
// loopback: what the player sees of it, and where its links go.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "UiSupport.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/TextPageView.h"

namespace vorn::ui {
namespace {

using test::pumpUntil;

// Encodes a one-colour picture in memory. The bytes hold zeros, which survive because toStdString
// copies by size and not up to the first zero.
std::string pngBytes(int width, int height, Qt::GlobalColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Each test has a page view on show beside a server with one news page and one picture. The view
// must be sized and visible, since clicks and pixel counts depend on the laid-out text.
class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& h = server.http();
        // A picture on the player's disk that a page names: never shown.
        test::writeBytes(install.root() / "green.png", pngBytes(40, 40, Qt::green));
        // The page names this picture by its full file address and again as a relative
        // "green.png". The server has no route for the relative one, so green could come from
        // nowhere but the disk.
        const std::string diskPicture =
            QUrl::fromLocalFile(QString::fromStdString((install.root() / "green.png").string()))
                .toString()
                .toStdString();
        // The address is captured by value because the handler runs long after SetUp has returned.
        h.Get("/news/index.html", [diskPicture](const httplib::Request&, httplib::Response& res) {
            // Windows-1252 declared by the page: its "é" is one byte.
            res.set_content(
                "<html><head><meta charset=\"windows-1252\"><script>document.write('x')</script></head>"
                "<body><h1>Caf\xe9 news</h1><p>Hello players</p>"
                "<img src='red.png' width=40 height=40><img src=\"/missing.png\">"
                "<img src=\"" +
                    diskPicture +
                    "\"><img src=\"green.png\">"
                    "<p><a href=\"more.html\">More</a></p></body></html>",
                "text/html");
        });
        // Lies beside the page, so the relative "red.png" has to be resolved against "/news/".
        h.Get("/news/red.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(pngBytes(40, 40, Qt::red), "image/png");
        });
        server.start();
        view.resize(400, 300);
        // Links are collected here instead of being handed to a browser, so a test can compare the
        // exact address.
        view.onOpenLink = [this](const QUrl& link) { opened.push_back(link); };
        view.show();
    }
    // Shows the page and waits until it is on show.
    void show(const QUrl& address) {
        bool shown = false;
        QObject::connect(&view, &TextPageView::pageShown, [&] { shown = true; });
        view.showPage(address);
        // The signal is expected for failed pages too: the test of the missing page waits here as
        // well.
        ASSERT_TRUE(pumpUntil([&] { return shown; }));
    }
    // Clicks the first place the text `anchor` is drawn.
    void click(const QString& anchor) {
        // find() gives a null cursor when the text is absent, and the test then reports the
        // missing text instead of clicking at a meaningless place.
        const QTextCursor found = view.document()->find(anchor);
        ASSERT_FALSE(found.isNull()) << anchor.toStdString();
        QTextCursor inside = found;
        // One character past the start puts the point between the first two letters, well inside
        // the link rather than on its edge.
        inside.setPosition(found.selectionStart() + 1);
        // cursorRect is measured in the viewport's coordinates, so the click goes to the viewport
        // and not to the view.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(inside).center());
    }

    test::TempInstall install;
    test::LoopbackServer server;
    TextPageView view{nullptr};
    std::vector<QUrl> opened;
};

TEST_F(PageViewTest, ShowsThePagesTextAndPicturesAndOpensLinksInTheBrowser) {
    const QUrl page(QString::fromStdString(server.url() + "/news/index.html"));
    show(page);
    const QString text = view.toPlainText();
    // The byte E9 alone is not valid UTF-8, so the accent comes out right only if the declared
    // character set was followed.
    EXPECT_TRUE(text.contains(QStringLiteral("Café news"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Hello players")));
    EXPECT_FALSE(text.contains(QStringLiteral("document.write"))) << "scripts neither run nor show";
    // The picture is drawn where the page puts it.
    const QImage drawn = view.grab().toImage();
    int red = 0, green = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // Each comparison adds 0 or 1, so the sums are numbers of pixels of exactly that
            // colour.
            red += QColor(drawn.pixel(x, y)) == QColor(Qt::red);
            green += QColor(drawn.pixel(x, y)) == QColor(Qt::green);
        }
    }
    // The full picture has 40 x 40 = 1600 pixels; 900 are enough, which leaves room for edges that
    // are covered or blended.
    EXPECT_GE(red, 30 * 30) << "the page's picture is not drawn";
    EXPECT_EQ(green, 0) << "a picture of the player's disk is drawn";

    click(QStringLiteral("More"));
    ASSERT_EQ(opened.size(), 1u);
    // "more.html" became a full address relative to the page in "/news/". The click handed over
    // exactly one link.
    EXPECT_EQ(opened[0], QUrl(QString::fromStdString(server.url() + "/news/more.html")));
}

TEST_F(PageViewTest, APageThatDoesNotComeOffersTheBrowser) {
    // No route answers this address, so the server reports an error and the view shows its own
    // text with a link instead.
    const QUrl page(QString::fromStdString(server.url() + "/news/gone.html"));
    show(page);
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("The news page could not be loaded.")))
        << view.toPlainText().toStdString();
    click(QStringLiteral("Open it in your browser"));
    ASSERT_EQ(opened.size(), 1u);
    // The link leads to the address first asked for, so the player can try the same page in the
    // browser.
    EXPECT_EQ(opened[0], page);
}

TEST_F(PageViewTest, TheLiveStreamIsOfferedInTheBrowser) {
    bool shown = false;
    QObject::connect(&view, &TextPageView::pageShown, [&] { shown = true; });
    view.showLive(QStringLiteral("vorn demo"));
    // Asserted without pumping the event loop: showLive must report the page before it returns.
    ASSERT_TRUE(shown);
    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Live now: vorn demo"))) << view.toPlainText().toStdString();
    click(QStringLiteral("Watch in your browser"));
    ASSERT_EQ(opened.size(), 1u);
    // The space in the channel name has to be encoded as %20. FullyEncoded is needed to see it,
    // since the default text form of a QUrl may show a plain space.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded).toStdString(), "https://www.twitch.tv/vorn%20demo");
}

}  // namespace
}  // namespace vorn::ui
