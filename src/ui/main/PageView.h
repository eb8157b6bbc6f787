#pragma once
// What the browser panel shows its pages with. Three views answer to it: the full browser where the
// build has one (Qt WebEngine on Linux, WebPageView; Edge WebView2 on Windows, WebView2PageView)
// and the launcher's own page view (TextPageView: the page's text, pictures and links, fetched by
// the launcher's HTTP client), which takes the full browser's place where that cannot run.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace vorn::ui {

class PageView {
public:
    virtual ~PageView() = default;
    // The view's widget: the view itself, owned by its parent widget like any other.
    virtual QWidget* widget() = 0;
    // Shows the page at `address`.
    virtual void showPage(const QUrl& address) = 0;
    // Shows the live stream of `channel` (the full browser plays it; the text view offers it in
    // the player's browser).
    virtual void showLive(const QString& channel) = 0;
    // Something of the window lies over the view (the settings panel). Views drawn as part of the
    // window stay beneath it by themselves; a view in a window of its own hides meanwhile.
    virtual void setCovered(bool covered) { (void)covered; }
};

// The build's full browser, a child of `parent`; null when the build has none or its runtime
// cannot start (the text view then takes its place). `onFailure` tells that the view cannot show
// pages (now or later, when its runtime stops for good) and the text view must take its place:
// with the player's message, or with an empty text when the player need not be told (no runtime
// installed; the reason is in the event log).
PageView* createBrowserView(QWidget* parent, std::function<void(const QString& message)> onFailure);

// What a view shows in place of a page that cannot be reached: a line in the player's language
// and a link that opens the page in the player's browser (HTML body content, no resources).
QString unreachablePageHtml(const QUrl& address);
// The same as a whole page on the launcher's dark background, for a browser view.
QString unreachablePageDocument(const QUrl& address);

// The pages a view shows come from the server (the style's "URL_NEWS"): web addresses only,
// never a file of the player's disk or another scheme.
bool isWebPage(const QUrl& address);

// What a view does with a navigation inside its page (`page`: the page it was asked to show): the
// page and what it loads in place (its frames, its own redirects) stay in the view when they are
// web pages; a link the player clicks stays when it goes to the page's own site and leaves for
// the player's browser when it goes to another; anything else is refused.
enum class Navigation { Stay, OpenInBrowser, Refuse };
Navigation navigationFor(const QUrl& address, const QUrl& page, bool linkClicked, bool mainFrame);

// The streaming service's player page of a channel, and its channel page.
QUrl livePlayerAddress(const QString& channel);
QUrl liveChannelAddress(const QString& channel);

}  // namespace vorn::ui
