// The Qt WebEngine page view: a news page that cannot be reached shows the launcher's own page in
// the player's language, never the engine's error page.
#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <QWebEngineView>
#include <fstream>
#include <memory>

#include "store/Language.h"
#include "store/MessageKeys.h"
#include "support/LoopbackServer.h"
#include "support/TempInstall.h"
#include "ui/UiSupport.h"
#include "ui/main/PageView.h"

namespace vorn::ui {
namespace {

TEST(WebPageView, APageThatCannotBeReachedShowsTheLaunchersOwnPage) {
    test::TempInstall install;
    QWidget parent;
    parent.resize(400, 300);
    std::unique_ptr<PageView> view(createBrowserView(&parent, {}));
    if (!view) GTEST_SKIP() << "this build has no Qt WebEngine";
    auto* web = dynamic_cast<QWebEngineView*>(view->widget());
    ASSERT_NE(web, nullptr);
    parent.show();
    // A port nothing answers on: bound by the test and closed.
    int port = 0;
    {
        test::LoopbackServer closed;
        closed.start();
        port = closed.port();
    }
    const QUrl news(QStringLiteral("http://127.0.0.1:%1/news/index.html").arg(port));
    view->showPage(news);
    const QString expected = QString::fromStdString(store::playerText(store::msg::kNewsNotLoaded));
    // The page's text arrives later, through callbacks that may outlive this test's frame.
    const auto shown = std::make_shared<QString>();
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            web->page()->toPlainText([shown](const QString& text) { *shown = text; });
            return shown->contains(expected);
        },
        30000))
        << shown->toStdString();
    EXPECT_TRUE(shown->contains(QString::fromStdString(store::playerText(store::msg::kOpenInBrowser))));
    std::ifstream log(install.data() / "vorn.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("The news page could not be loaded"), std::string::npos) << logged;
}

}  // namespace
}  // namespace vorn::ui
