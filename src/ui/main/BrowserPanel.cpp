#include "ui/main/BrowserPanel.h"

#include <QUrlQuery>
#include <QVBoxLayout>

#include "store/EventLog.h"
#include "store/MessageKeys.h"
#include "ui/main/TextPageView.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {
// The streaming service's embeddable player; its "parent" names the service's own domain.
constexpr auto kLivePlayer = "https://player.twitch.tv/";
constexpr auto kLiveParent = "twitch.tv";
constexpr auto kLiveChannels = "https://www.twitch.tv/";
}  // namespace

QUrl livePlayerAddress(const QString& channel) {
    QUrl url(QString::fromLatin1(kLivePlayer));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("channel"), channel);
    query.addQueryItem(QStringLiteral("enableExtensions"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("muted"), QStringLiteral("false"));
    query.addQueryItem(QStringLiteral("parent"), QString::fromLatin1(kLiveParent));
    query.addQueryItem(QStringLiteral("player"), QStringLiteral("popout"));
    query.addQueryItem(QStringLiteral("quality"), QStringLiteral("auto"));
    query.addQueryItem(QStringLiteral("volume"), QStringLiteral("1"));
    url.setQuery(query);
    return url;
}

QString unreachablePageHtml(const QUrl& address) {
    return QStringLiteral("<p>%1</p><p><a href=\"%2\">%3</a></p>")
        .arg(uiText(store::msg::kNewsNotLoaded).toHtmlEscaped(), address.toString(QUrl::FullyEncoded).toHtmlEscaped(),
             uiText(store::msg::kOpenInBrowser).toHtmlEscaped());
}

QString unreachablePageDocument(const QUrl& address) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
               "<body style=\"background:#141414;color:#eee;font-family:sans-serif\">") +
           unreachablePageHtml(address) + QStringLiteral("</body></html>");
}

bool isWebPage(const QUrl& address) {
    return address.isValid() && !address.host().isEmpty() &&
           (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
}

Navigation navigationFor(const QUrl& address, const QUrl& page, bool linkClicked, bool mainFrame) {
    // A frame may start empty ("about:blank") before its page comes.
    if (!mainFrame && address == QUrl(QStringLiteral("about:blank"))) return Navigation::Stay;
    if (!isWebPage(address)) return Navigation::Refuse;
    if (linkClicked && mainFrame && address.host().compare(page.host(), Qt::CaseInsensitive) != 0)
        return Navigation::OpenInBrowser;
    return Navigation::Stay;
}

QUrl liveChannelAddress(const QString& channel) {
    QUrl url(QString::fromLatin1(kLiveChannels));
    // The channel is set as path text, so "abc" gives the path "/abc" and a "?" in it is encoded
    // instead of starting a query.
    url.setPath(QLatin1Char('/') + channel);
    return url;
}

BrowserPanel::BrowserPanel(QWidget* window) : QObject(window), m_window(window) {}

void BrowserPanel::prepare(const QRect& where) {
    if (!m_host) {
        m_host = new QWidget(m_window);
        m_host->setObjectName(QStringLiteral("browserHost"));
        auto* layout = new QVBoxLayout(m_host);
        layout->setContentsMargins(0, 0, 0, 0);
        place(where);
        m_host->show();
    }
    if (!m_viewWidget) {
        PageView* view = nullptr;
        if (!m_textOnly && makeBrowserView) {
            view = makeBrowserView(m_host, [self = QPointer<BrowserPanel>(this)](const QString& message) {
                if (self) self->fallBackToText(message);
            });
        }
        // The full browser's runtime is not there (or has stopped for good): the page as text.
        if (!view) {
            m_textOnly = true;
            view = new TextPageView(m_host);
        }
        m_view = view;
        m_viewWidget = m_view->widget();
        m_host->layout()->addWidget(m_viewWidget);
        m_view->setCovered(m_covered);
    }
    place(where);
}

void BrowserPanel::fallBackToText(const QString& message) {
    if (!message.isEmpty()) reportOnce(message);
    if (m_textOnly) return;
    m_textOnly = true;
    if (!m_viewWidget) return;  // failed as it was made: prepare() goes on with the text view
    // The failing view may be inside one of its own calls: it goes when the event loop is back.
    m_viewWidget->hide();
    m_viewWidget->deleteLater();
    m_viewWidget = nullptr;
    m_view = nullptr;
    if (m_live.isEmpty())
        open(m_address, m_host->geometry());
    else
        openLive(m_live, m_host->geometry());
}

void BrowserPanel::setCovered(bool covered) {
    m_covered = covered;
    if (m_viewWidget) m_view->setCovered(covered);
}

void BrowserPanel::open(const QUrl& address, const QRect& where) {
    if (!isWebPage(address)) {
        store::EventLog::note("Refused the news page", address.toString().toStdString() + " is not a web address");
        return;
    }
    m_address = address;
    m_live.clear();
    prepare(where);
    m_view->showPage(address);
}

void BrowserPanel::openLive(const QString& channel, const QRect& where) {
    m_address = livePlayerAddress(channel);
    m_live = channel;
    prepare(where);
    m_view->showLive(channel);
}

void BrowserPanel::place(const QRect& where) {
    if (m_host) m_host->setGeometry(where);
}

void BrowserPanel::reportOnce(const QString& message) {
    if (m_reported) return;
    m_reported = true;
    store::EventLog::note("The embedded browser failed", message.toStdString());
    if (onRuntimeError) {
        onRuntimeError(message);
        return;
    }
    showNotice(m_window, message, QMessageBox::Warning);
}

}  // namespace vorn::ui
