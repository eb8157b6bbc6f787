#include "ui/platform/BrowserRuntime.h"

#include <QCoreApplication>
#include <QString>
#if VORN_HAVE_WEB_ENGINE
#include <QWebEngineProfile>
#endif
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Process.h"
#include "ui/platform/QtPaths.h"
#if VORN_HAVE_WEBVIEW2
#include "ui/platform/WebView2Runtime.h"
#endif

namespace vorn::ui {

namespace {
QString g_storage;
#if VORN_HAVE_WEB_ENGINE
QWebEngineProfile* g_profile = nullptr;
bool g_failed = false;
#endif
}  // namespace

void BrowserRuntime::prepareProcess() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A value already in the environment is kept.
    if (platform::isSuperuser() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void BrowserRuntime::configure() {
    g_storage = qtPathText(platform::dataFolder() / "CustomCache");
#if VORN_HAVE_WEBVIEW2
    // Edge WebView2 starts now, before the single-instance check, so that its environment is
    // ready (or known missing) by the time the main window asks for a page.
    WebView2Runtime::startShared(platform::dataFolder());
#endif
}

QWebEngineProfile* BrowserRuntime::profile() {
#if !VORN_HAVE_WEB_ENGINE
    return nullptr;  // no full browser in this build
#else
    if (g_profile || g_failed) return g_profile;
    try {
        std::error_code ec;
        std::filesystem::create_directories(pathFromQt(g_storage), ec);
        g_profile = new QWebEngineProfile(QStringLiteral("vorn"), QCoreApplication::instance());
        g_profile->setPersistentStoragePath(g_storage);
        g_profile->setCachePath(g_storage + QStringLiteral("/cache"));
    } catch (...) {
        g_failed = true;
        g_profile = nullptr;
    }
    return g_profile;
#endif
}

}  // namespace vorn::ui
