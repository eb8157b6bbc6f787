// The launcher's own page view (the Windows build's news and live panel) against a real page on
// loopback: what the player sees of it, and where its links go.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <zlib.h>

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

class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& h = server.http();
        // A picture on the player's disk that a page names: never shown.
        test::writeBytes(install.root() / "green.png", pngBytes(40, 40, Qt::green));
        const std::string diskPicture =
            QUrl::fromLocalFile(QString::fromStdString((install.root() / "green.png").string()))
                .toString()
                .toStdString();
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
        // Pictures are made here: Qt is used on this thread only, never on the server's.
        h.Get("/news/red.png", [red = pngBytes(40, 40, Qt::red)](const httplib::Request&, httplib::Response& res) {
            res.set_content(red, "image/png");
        });
        server.start();
        view.resize(400, 300);
        view.onOpenLink = [this](const QUrl& link) { opened.push_back(link); };
        view.show();
    }
    // Shows the page and waits until it is on show.
    void show(const QUrl& address) {
        bool shown = false;
        QObject::connect(&view, &TextPageView::pageShown, [&] { shown = true; });
        view.showPage(address);
        ASSERT_TRUE(pumpUntil([&] { return shown; }));
    }
    // Clicks the first place the text `anchor` is drawn.
    void click(const QString& anchor) {
        const QTextCursor found = view.document()->find(anchor);
        ASSERT_FALSE(found.isNull()) << anchor.toStdString();
        QTextCursor inside = found;
        inside.setPosition(found.selectionStart() + 1);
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

// A full browser that stands in for the build's (which the panel makes unless told otherwise).
class StubBrowserView : public QWidget, public PageView {
public:
    using QWidget::QWidget;
    QWidget* widget() override { return this; }
    void showPage(const QUrl& address) override { shown = address; }
    void showLive(const QString& channel) override { shown = livePlayerAddress(channel); }
    void setCovered(bool value) override { covered = value; }
    QUrl shown;
    bool covered = false;
};

// The panel shows the full browser while it runs; when it cannot start or stops for good, the text
// view takes its place with the same page, a failure worth telling is reported once, and a
// settings panel that lies over the view tells the view.
TEST_F(PageViewTest, ThePanelGivesWayToTheTextViewWhenItsBrowserFails) {
    QWidget window;
    window.resize(800, 600);
    BrowserPanel panel(&window);
    std::vector<QString> reported;
    panel.onRuntimeError = [&](const QString& m) { reported.push_back(m); };
    std::function<void(const QString&)> failBrowser;
    QPointer<StubBrowserView> browser;
    panel.makeBrowserView = [&](QWidget* parent, std::function<void(const QString&)> onFailure) {
        failBrowser = std::move(onFailure);
        browser = new StubBrowserView(parent);
        return static_cast<PageView*>(browser.data());
    };
    window.show();
    const QUrl page(QString::fromStdString(server.url() + "/news/index.html"));
    panel.setCovered(true);
    panel.open(page, QRect(10, 20, 300, 200));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->shown, page);
    EXPECT_TRUE(browser->covered);
    panel.setCovered(false);
    EXPECT_FALSE(browser->covered);
    EXPECT_FALSE(panel.showsText());

    failBrowser(QStringLiteral("The news page stopped working."));
    failBrowser(QStringLiteral("The news page stopped working."));
    ASSERT_EQ(reported.size(), 1u);
    auto* text = dynamic_cast<TextPageView*>(panel.view());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(panel.showsText());
    bool shown = false;
    QObject::connect(text, &TextPageView::pageShown, [&] { shown = true; });
    ASSERT_TRUE(pumpUntil([&] { return shown; }));
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Hello players")));
    EXPECT_TRUE(pumpUntil([&] { return browser.isNull(); })) << "the failed view stays";
    EXPECT_NE(install.read("vorn/vorn.log").find("The embedded browser failed"), std::string::npos);

    // A build or machine without the full browser: the text view at once, nothing to report.
    BrowserPanel plain(&window);
    plain.onRuntimeError = [&](const QString& m) { reported.push_back(m); };
    plain.makeBrowserView = [](QWidget*, std::function<void(const QString&)>) -> PageView* { return nullptr; };
    plain.open(page, QRect(10, 20, 300, 200));
    EXPECT_NE(dynamic_cast<TextPageView*>(plain.view()), nullptr);
    EXPECT_EQ(reported.size(), 1u);
}

// The pages come from the server: web pages stay in the view, a link the player clicks to another
// site goes to the player's browser (one to the page's own site stays), and nothing reads the
// player's disk (before, a "file://" news page showed local files and a page stored through the
// picture channel read the saved login).
TEST(Navigation, WebPagesOnlyAndLinksToOtherSitesLeaveForTheBrowser) {
    const QUrl page(QStringLiteral("https://news.example.org/index.html"));
    struct Case {
        const char* address;
        bool linkClicked, mainFrame;
        Navigation expected;
    } cases[] = {
        {"https://news.example.org/index.html", false, true, Navigation::Stay},
        {"http://example.org/news", false, false, Navigation::Stay},
        {"https://cdn.example.net/redirected", false, true, Navigation::Stay},
        {"https://news.example.org/page2.html", true, true, Navigation::Stay},
        {"https://NEWS.example.org/page3.html", true, true, Navigation::Stay},
        {"https://example.org/other", true, true, Navigation::OpenInBrowser},
        {"https://shop.example.com/", true, true, Navigation::OpenInBrowser},
        {"https://player.example/embed", true, false, Navigation::Stay},
        {"file:///home/player/vorn/start.json", false, true, Navigation::Refuse},
        {"file:///home/player/vorn/start.json", false, false, Navigation::Refuse},
        {"FILE:///etc/passwd", true, true, Navigation::Refuse},
        {"file://news.example.org/C:/Users/start.json", true, true, Navigation::Refuse},
        {"data:text/html,<script>1</script>", false, true, Navigation::Refuse},
        {"javascript:alert(1)", true, true, Navigation::Refuse},
        {"qrc:/anything", false, true, Navigation::Refuse},
        {"about:blank", false, false, Navigation::Stay},
        {"about:blank", false, true, Navigation::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(navigationFor(QUrl(QString::fromLatin1(c.address)), page, c.linkClicked, c.mainFrame), c.expected)
            << c.address;
}

// What a page may cost the window: the tags below the nesting limit go (their text stays), and
// pictures are decoded only within the pixel limits their headers announce.
TEST(TextPageLimits, NestingAndPictures) {
    struct Case {
        const char* html;
        const char* kept;
    } cases[] = {
        {"<div><div><b>x</b></div></div>", "<div>x</div>"},
        {"<p>a<br>b<img src=p.png>c<br/></p>", "<p>a<br>b<img src=p.png>c<br/></p>"},
        {"<div><!-- <div><div> --><span>t</span></div>", "<div><!-- <div><div> -->t</div>"},
        {"<div>open <b", "<div>open "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextPageView::limitNesting(QString::fromLatin1(c.html), 1).toStdString(), c.kept) << c.html;

    // 20000 levels: one pass, the text kept.
    QString deep;
    for (int i = 0; i < 20000; ++i) deep += QStringLiteral("<div>");
    deep += QStringLiteral("bottom");
    const QString limited = TextPageView::limitNesting(deep, TextPageView::kMaxNesting);
    EXPECT_EQ(limited.count(QStringLiteral("<div>")), TextPageView::kMaxNesting);
    EXPECT_TRUE(limited.endsWith(QStringLiteral("bottom")));

    int64_t left = TextPageView::kMaxPagePixels;
    EXPECT_FALSE(TextPageView::decodePicture(pngBytes(40, 40, Qt::red), left).isNull());
    EXPECT_EQ(left, TextPageView::kMaxPagePixels - 1600);
    int64_t almostNone = 100;
    EXPECT_TRUE(TextPageView::decodePicture(pngBytes(40, 40, Qt::red), almostNone).isNull());
    // A header that announces 20000 x 20000 pixels: refused before anything is decoded.
    std::string header("\x89PNG\r\n\x1a\n", 8);
    const std::string ihdr =
        std::string("IHDR") + std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20\x08\x06\x00\x00\x00", 13);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
    header += std::string("\x00\x00\x00\x0d", 4) + ihdr;
    for (int shift : {24, 16, 8, 0}) header += static_cast<char>((crc >> shift) & 0xFF);
    int64_t plenty = TextPageView::kMaxPagePixels;
    EXPECT_TRUE(TextPageView::decodePicture(header, plenty).isNull());
    EXPECT_EQ(plenty, TextPageView::kMaxPagePixels);
}

}  // namespace
}  // namespace vorn::ui
