// The Edge WebView2 browser view against a stand-in of the vendor's loader DLL (no WebView2
// runtime exists under Wine): what the launcher asks of the runtime, in order, where its pages may
// go, its retries, and how it gives way to the text view.
#include <gtest/gtest.h>

#if VORN_HAVE_WEBVIEW2
#include <windows.h>
// windows.h first: WebView2.h expects its types.
#include <WebView2.h>

#include <QTest>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "store/Language.h"
#include "store/MessageKeys.h"
#include "support/TempInstall.h"
#include "ui/UiSupport.h"
#include "ui/main/BrowserPanel.h"
#include "ui/main/TextPageView.h"
#include "ui/platform/WebView2PageView.h"
#include "ui/platform/WebView2Runtime.h"

namespace vorn::ui {
namespace {

using test::pumpUntil;

// The stand-in's exports (tests/helpers/webview2_stand_in.c).
// The same module as the runtime's loader (one file, loaded once), so both see one state.
struct StandIn {
    platform::DynamicLibrary module;
    void (*setup)(HRESULT, int, int);
    const char* (*calls)();
    int (*navigate)(const wchar_t*, int, int);
    int (*newWindow)(const wchar_t*);
    int (*failProcess)(int);
    int (*completeNavigation)(int);

    explicit StandIn(const std::filesystem::path& dll)
        : module(dll),
          setup(reinterpret_cast<decltype(setup)>(module.symbol("StandInSetup"))),
          calls(reinterpret_cast<decltype(calls)>(module.symbol("StandInCalls"))),
          navigate(reinterpret_cast<decltype(navigate)>(module.symbol("StandInNavigate"))),
          newWindow(reinterpret_cast<decltype(newWindow)>(module.symbol("StandInNewWindow"))),
          failProcess(reinterpret_cast<decltype(failProcess)>(module.symbol("StandInFailProcess"))),
          completeNavigation(
              reinterpret_cast<decltype(completeNavigation)>(module.symbol("StandInCompleteNavigation"))) {}
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(calls());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool called(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
};

const char* const kFolders[] = {"Jogos A\xC3\xA7\xC3\xA3o", "\xEA\xB2\x8C\xEC\x9E\x84 \xED\x8F\xB4\xEB\x8D\x94"};

class WebView2Test : public ::testing::TestWithParam<const char*> {
protected:
    WebView2Test()
        : install(std::filesystem::u8path(GetParam())),
          loader(install.data() / "WebView2Loader.dll"),
          standIn((std::filesystem::copy_file(std::filesystem::u8path(VORN_TEST_WEBVIEW2_STAND_IN), loader), loader)) {}

    void SetUp() override {
        ASSERT_TRUE(standIn.module.loaded() && standIn.setup && standIn.calls);
        window.resize(800, 600);
        host = new QWidget(&window);
        host->setGeometry(10, 20, 300, 200);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    // A runtime of the stand-in loader, settled.
    std::unique_ptr<WebView2Runtime> startRuntime() {
        auto runtime = std::make_unique<WebView2Runtime>(loader, install.data() / "CustomCache");
        runtime->start();
        EXPECT_TRUE(pumpUntil([&] { return runtime->isSettled(); }));
        return runtime;
    }
    // A view in the host, created, showing `page`.
    WebView2PageView* createdView(WebView2Runtime& runtime, const QUrl& page) {
        auto* view = new WebView2PageView(host, runtime, [this](const QString& m) { failures.push_back(m); });
        view->onOpenLink = [this](const QUrl& address) { opened.push_back(address); };
        host->layout()->addWidget(view);
        view->showPage(page);
        bool created = false;
        QObject::connect(view, &WebView2PageView::browserCreated, [&] { created = true; });
        EXPECT_TRUE(pumpUntil([&] { return created; })) << "calls:\n" << standIn.calls();
        return view;
    }

    test::TempInstall install;
    std::filesystem::path loader;
    StandIn standIn;
    QWidget window;
    QWidget* host = nullptr;
    std::vector<QString> failures;
    std::vector<QUrl> opened;
};

// What the launcher asks of the runtime, in order: the environment with the profile in
// vorn\CustomCache (the player's folder, whatever its letters), the browser in a window of its
// own, its bounds, its settings, the dark background, the page, and a word when the window moves.
TEST_P(WebView2Test, TheLaunchersCallsInOrder) {
    standIn.setup(S_OK, 0, 0);
    auto runtime = startRuntime();
    ASSERT_EQ(runtime->state(), WebView2Runtime::State::Ready);
    WebView2PageView* view = createdView(*runtime, QUrl(QStringLiteral("https://news.example.org/index.html")));
    ASSERT_TRUE(view->isCreated());
    EXPECT_TRUE(IsWindow(static_cast<HWND>(view->browserWindow())));
    window.move(window.x() + 40, window.y() + 30);
    ASSERT_TRUE(pumpUntil([&] { return standIn.called("parent-moved"); }));
    host->resize(320, 180);
    ASSERT_TRUE(pumpUntil([&] { return standIn.called("bounds 320x180"); }));

    const std::string userData = platform::pathText(install.data() / "CustomCache");
    const std::vector<std::string> expected = {
        "environment browser=installed user-data=" + userData,
        "controller window",
        "bounds 300x200",
        "context-menus 0",
        "dev-tools 0",
        "status-bar 0",
        "zoom 0",
        "browser-keys 0",
        "pinch-zoom 0",
        "background 255,20,20,20",
        "handler navigation",
        "handler frame-navigation",
        "handler new-window",
        "handler process-failed",
        "visible 1",
        "navigate https://news.example.org/index.html",
        "parent-moved",
        "bounds 320x180",
    };
    const auto calls = standIn.lines();
    size_t at = 0;
    for (const auto& line : calls)
        if (at < expected.size() && line == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "")
                                   << "\ncalls:\n"
                                   << standIn.calls();
    EXPECT_TRUE(failures.empty());

    // The live stream: the player page of the channel.
    view->showLive(QStringLiteral("vorn demo"));
    EXPECT_TRUE(standIn.called(
        "navigate " + livePlayerAddress(QStringLiteral("vorn demo")).toString(QUrl::FullyEncoded).toStdString()))
        << standIn.calls();

    // Hidden while the settings panel lies over it; closing the view closes the browser.
    view->setCovered(true);
    EXPECT_TRUE(standIn.called("visible 0"));
    EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(view->browserWindow())));
    delete view;
    EXPECT_TRUE(standIn.called("close"));
}

// Where the page may go: its own site stays, other sites and new windows open in the player's
// browser, nothing of the player's disk or another scheme, in the page or in a frame.
TEST_P(WebView2Test, NavigationPolicy) {
    standIn.setup(S_OK, 0, 0);
    auto runtime = startRuntime();
    createdView(*runtime, QUrl(QStringLiteral("https://news.example.org/index.html")));
    struct Case {
        const wchar_t* address;
        int userInitiated, mainFrame;
        int cancelled;
        bool opened;
    } cases[] = {
        {L"https://news.example.org/page2.html", 1, 1, 0, false},
        {L"https://cdn.example.net/redirect", 0, 1, 0, false},
        {L"https://shop.example.com/", 1, 1, 1, true},
        {L"https://player.example/embed", 0, 0, 0, false},
        {L"file:///C:/Jogos/vorn/start.json", 0, 1, 1, false},
        {L"file:///C:/Jogos/vorn/start.json", 0, 0, 1, false},
        {L"javascript:alert(1)", 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(standIn.navigate(c.address, c.userInitiated, c.mainFrame), c.cancelled)
            << QString::fromWCharArray(c.address).toStdString();
        EXPECT_EQ(!opened.empty(), c.opened) << QString::fromWCharArray(c.address).toStdString();
    }
    opened.clear();
    EXPECT_EQ(standIn.newWindow(L"https://video.example/watch"), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://video.example/watch")));
    opened.clear();
    EXPECT_EQ(standIn.newWindow(L"file:///C:/Windows/win.ini"), 1);
    EXPECT_TRUE(opened.empty());
}

// A page that cannot be reached: the launcher's own page in the player's language instead of the
// runtime's error page, logged; its link goes to the player's browser; a page that loads is left.
TEST_P(WebView2Test, APageThatCannotBeReachedShowsTheLaunchersOwnPage) {
    standIn.setup(S_OK, 0, 0);
    auto runtime = startRuntime();
    const QUrl news(QStringLiteral("https://news.example.org/index.html"));
    createdView(*runtime, news);
    ASSERT_EQ(standIn.completeNavigation(1), 0);
    for (const auto& line : standIn.lines()) EXPECT_NE(line.rfind("navigate-string", 0), 0u) << "a page that loaded";
    ASSERT_EQ(standIn.completeNavigation(0), 0);
    std::string shown;
    for (const auto& line : standIn.lines())
        if (line.rfind("navigate-string ", 0) == 0) shown = line;
    EXPECT_NE(shown.find(store::playerText(store::msg::kNewsNotLoaded)), std::string::npos) << standIn.calls();
    EXPECT_NE(shown.find(store::playerText(store::msg::kOpenInBrowser)), std::string::npos);
    // The launcher's page loads; its link leaves for the player's browser.
    EXPECT_EQ(standIn.navigate(L"about:blank", 0, 1), 0);
    opened.clear();
    EXPECT_EQ(standIn.navigate(L"https://news.example.org/index.html", 1, 1), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], news);
    std::ifstream log(install.data() / "vorn.log");
    const std::string logged((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(logged.find("The news page could not be loaded"), std::string::npos) << logged;
}

// A browser that cannot be created at first is asked for again until it comes.
TEST_P(WebView2Test, ACreationThatFailsIsRetried) {
    standIn.setup(S_OK, 0, 3);
    auto runtime = startRuntime();
    WebView2PageView* view = createdView(*runtime, QUrl(QStringLiteral("https://news.example.org/")));
    EXPECT_EQ(view->attempts(), 4);
    const auto calls = standIn.lines();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "controller window failed"), 3);
    EXPECT_TRUE(standIn.called("navigate https://news.example.org/"));
    EXPECT_TRUE(failures.empty());
}

// The panel with the stand-in's runtime: how each way of failing ends.
class WebView2PanelTest : public WebView2Test {
protected:
    void openWith(WebView2Runtime& runtime, const QUrl& page) {
        panel = new BrowserPanel(&window);
        panel->onRuntimeError = [this](const QString& m) { reported.push_back(m); };
        panel->makeBrowserView = [&runtime](QWidget* parent, std::function<void(const QString&)> onFailure) {
            return createWebView2View(parent, &runtime, std::move(onFailure));
        };
        panel->open(page, QRect(10, 20, 300, 200));
    }
    bool showsTextView() const { return panel->view() && dynamic_cast<TextPageView*>(panel->view()); }

    BrowserPanel* panel = nullptr;
    std::vector<QString> reported;
};

// A runtime that fails to start: reported once in a message, then the text view, for every page.
TEST_P(WebView2PanelTest, ARuntimeErrorIsReportedOnceThenTheTextView) {
    standIn.setup(E_FAIL, 0, 0);
    auto runtime = startRuntime();
    ASSERT_EQ(runtime->state(), WebView2Runtime::State::Failed);
    openWith(*runtime, QUrl(QStringLiteral("https://news.example.org/")));
    EXPECT_TRUE(showsTextView());
    panel->open(QUrl(QStringLiteral("https://news.example.org/2")), QRect(10, 20, 300, 200));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].indexOf(QStringLiteral("0x80004005")), -1) << reported[0].toStdString();
    EXPECT_TRUE(showsTextView());
    EXPECT_NE(install.read("vorn/vorn.log").find("the WebView2 runtime did not start (0x80004005)"), std::string::npos);
}

// The browser's own process ends for good while it shows the page: reported once, and the text
// view shows the same page.
TEST_P(WebView2PanelTest, ABrowserThatStopsGivesWayToTheTextView) {
    standIn.setup(S_OK, 0, 0);
    auto runtime = startRuntime();
    openWith(*runtime, QUrl(QStringLiteral("https://news.example.org/")));
    auto* view = dynamic_cast<WebView2PageView*>(panel->view());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return view->isCreated(); }));
    standIn.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_TRUE(standIn.called("reload"));
    EXPECT_TRUE(reported.empty());
    standIn.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_TRUE(standIn.called("close"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(showsTextView());
    EXPECT_EQ(panel->address(), QUrl(QStringLiteral("https://news.example.org/")));
}

// No runtime installed (what the vendor's loader answers then), or no loader in vorn\: the text
// view, nothing for the player to click away, and one line in the log that says why.
TEST_P(WebView2PanelTest, NoRuntimeOrNoLoaderShowsTheTextViewAndLogsWhy) {
    standIn.setup(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 1, 0);
    auto missing = startRuntime();
    ASSERT_EQ(missing->state(), WebView2Runtime::State::NoRuntime);
    openWith(*missing, QUrl(QStringLiteral("https://news.example.org/")));
    EXPECT_TRUE(showsTextView());
    EXPECT_TRUE(reported.empty());
    delete panel;

    WebView2Runtime noLoader(install.data() / "absent" / "WebView2Loader.dll", install.data() / "CustomCache");
    noLoader.start();
    ASSERT_EQ(noLoader.state(), WebView2Runtime::State::NoLoader);
    openWith(noLoader, QUrl(QStringLiteral("https://news.example.org/")));
    EXPECT_TRUE(showsTextView());
    EXPECT_TRUE(reported.empty());
    const std::string log = install.read("vorn/vorn.log");
    EXPECT_NE(log.find("no WebView2 runtime on this machine (0x80070002)"), std::string::npos) << log;
    EXPECT_NE(log.find("no WebView2 loader at"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(PlayersFolders, WebView2Test, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.index == 0 ? "Accents" : "Korean"); });
INSTANTIATE_TEST_SUITE_P(PlayersFolders, WebView2PanelTest, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.index == 0 ? "Accents" : "Korean"); });

}  // namespace
}  // namespace vorn::ui
#endif
