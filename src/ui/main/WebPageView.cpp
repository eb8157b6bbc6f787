// The page view of builds with Qt WebEngine: the launcher's browser profile in a web view.
#include <QWebEnginePage>
#include <QWebEngineView>

#include "store/MessageKeys.h"
#include "ui/main/PageView.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

// Pages are navigated with setUrl, so loading and drawing are left to WebEngine; the class adds
// the profile and the report of a failed renderer.
class WebPageView : public QWebEngineView, public PageView {
public:
    WebPageView(QWidget* parent, QWebEngineProfile* profile, std::function<void(const QString&)> onFailure)
        : QWebEngineView(parent) {
        setObjectName(QStringLiteral("browserView"));
        // The page is a child of the view and goes with it. WebEngine wants a profile to outlive
        // its pages, so the view must be deleted first.
        auto* page = new QWebEnginePage(profile, this);
        setPage(page);
        // A normal end of the render process is not reported; a crash, a kill or an abnormal exit
        // is.
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                         [onFailure](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus && onFailure)
                                 onFailure(uiText(store::msg::kBrowserStopped));
                         });
    }
    QWidget* widget() override { return this; }
    void showPage(const QUrl& address) override { setUrl(address); }
    void showLive(const QString& channel) override { setUrl(livePlayerAddress(channel)); }
};

}  // namespace

// Returns null when there is no profile, after handing the message to onFailure, so callers must
// check the result.
PageView* createPageView(QWidget* parent, std::function<void(const QString& message)> onFailure) {
    QWebEngineProfile* profile = BrowserRuntime::profile();
    if (!profile) {
        if (onFailure) onFailure(uiText(store::msg::kBrowserNotStarted));
        return nullptr;
    }
    return new WebPageView(parent, profile, std::move(onFailure));
}

}  // namespace vorn::ui
