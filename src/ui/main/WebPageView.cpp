// The page view of builds with Qt WebEngine: the launcher's browser profile in a web view.
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/Desktop.h"
#include "store/EventLog.h"
#include "store/MessageKeys.h"
#include "ui/main/PageView.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

// A page opened for a link that asked for a new window: it goes to the player's browser.
class BrowserBoundPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (isWebPage(url)) platform::openUrl(url.toString(QUrl::FullyEncoded).toStdString());
        deleteLater();
        return false;
    }
};

// The launcher's page: web pages only, and nothing of the player's disk (see navigationFor).
class LauncherPage : public QWebEnginePage {
public:
    // The page the view was asked to show: links to its site stay in the view.
    QUrl home;
    // The launcher's own page in place of one that cannot be reached: its link goes to the
    // player's browser.
    bool showingUnreachable = false;

    void showUnreachable() {
        showingUnreachable = true;
        setHtml(unreachablePageDocument(home));
    }

    LauncherPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings()->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (showingUnreachable) {
            // The launcher's own page loads; its link opens the page in the player's browser.
            if (type != NavigationTypeLinkClicked) return url.scheme() == QLatin1String("data");
            if (isWebPage(url)) platform::openUrl(url.toString(QUrl::FullyEncoded).toStdString());
            return false;
        }
        switch (navigationFor(url, home, type == NavigationTypeLinkClicked, isMainFrame)) {
            case Navigation::Stay: return true;
            case Navigation::OpenInBrowser: platform::openUrl(url.toString(QUrl::FullyEncoded).toStdString()); break;
            case Navigation::Refuse: break;
        }
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return new BrowserBoundPage(profile(), this); }
};

class WebPageView : public QWebEngineView, public PageView {
public:
    WebPageView(QWidget* parent, QWebEngineProfile* profile, std::function<void(const QString&)> onFailure)
        : QWebEngineView(parent) {
        setObjectName(QStringLiteral("browserView"));
        m_page = new LauncherPage(profile, this);
        auto* page = m_page;
        setPage(page);
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                         [onFailure](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus && onFailure)
                                 onFailure(uiText(store::msg::kBrowserStopped));
                         });
        // A page that cannot be reached shows a page of the launcher's own in the player's
        // language, never the browser engine's error page.
        QObject::connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (ok || m_page->home.isEmpty() || m_page->showingUnreachable) return;
            store::EventLog::note("The news page could not be loaded", m_page->home.toString().toStdString());
            m_page->showUnreachable();
        });
    }
    QWidget* widget() override { return this; }
    void showPage(const QUrl& address) override {
        m_page->home = address;
        m_page->showingUnreachable = false;
        setUrl(address);
    }
    void showLive(const QString& channel) override { showPage(livePlayerAddress(channel)); }

private:
    LauncherPage* m_page;
};

}  // namespace

PageView* createBrowserView(QWidget* parent, std::function<void(const QString& message)> onFailure) {
    QWebEngineProfile* profile = BrowserRuntime::profile();
    if (!profile) {
        if (onFailure) onFailure(uiText(store::msg::kBrowserNotStarted));
        return nullptr;
    }
    return new WebPageView(parent, profile, std::move(onFailure));
}

}  // namespace vorn::ui
