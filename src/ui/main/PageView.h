#pragma once
// What the browser panel shows its pages with. Two views answer to it: the full browser where the
// build has one (Qt WebEngine, WebPageView) and the launcher's own page view (TextPageView: the
// page's text, pictures and links, fetched by the launcher's HTTP client), which the Windows
// build uses because Qt WebEngine cannot be built with MinGW. Another full browser takes the text
// view's place by answering to this interface.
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
};

// The build's page view, a child of `parent`; null when its runtime cannot start (`onFailure` then
// has the player's message). `onFailure` is also called when a running view stops for good.
PageView* createPageView(QWidget* parent, std::function<void(const QString& message)> onFailure);

// The pages a view shows come from the server (the style's "URL_NEWS"): web addresses only,
// never a file of the player's disk or another scheme.
bool isWebPage(const QUrl& address);

// What a view does with a navigation inside its page: the first page and what it loads in place
// (its frames, its own redirects) stay in the view when they are web pages; a link the player
// clicks leaves the page for the player's browser; anything else is refused.
enum class Navigation { Stay, OpenInBrowser, Refuse };
Navigation navigationFor(const QUrl& address, bool linkClicked, bool mainFrame);

// The streaming service's player page of a channel, and its channel page.
QUrl livePlayerAddress(const QString& channel);
QUrl liveChannelAddress(const QString& channel);

}  // namespace vorn::ui
