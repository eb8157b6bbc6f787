#include "ui/main/BrowserPanel.h"

#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "store/MessageKeys.h"
#include "ui/platform/BrowserRuntime.h"
#include "ui/widgets/MessageBoxes.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {
// The streaming service's embeddable player; its "parent" names the service's own domain.
constexpr auto kLivePlayer = "https://player.twitch.tv/";
constexpr auto kLiveParent = "twitch.tv";
}  // namespace

BrowserPanel::BrowserPanel(QWidget* window) : QObject(window), m_window(window) {}

QUrl BrowserPanel::livePlayerAddress(const QString& channel) {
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

void BrowserPanel::open(const QUrl& address, const QRect& where) {
    m_address = address;
    if (!m_host) {
        m_host = new QWidget(m_window);
        m_host->setObjectName(QStringLiteral("browserHost"));
        auto* layout = new QVBoxLayout(m_host);
        layout->setContentsMargins(0, 0, 0, 0);
        place(where);
        m_host->show();
    }
    QWebEngineProfile* profile = BrowserRuntime::profile();
    if (!profile) {
        reportOnce(uiText(store::msg::kBrowserNotStarted));
        return;
    }
    if (!m_view) {
        m_view = new QWebEngineView(m_host);
        m_view->setObjectName(QStringLiteral("browserView"));
        auto* page = new QWebEnginePage(profile, m_view);
        m_view->setPage(page);
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                    if (status != QWebEnginePage::NormalTerminationStatus)
                        reportOnce(uiText(store::msg::kBrowserStopped));
                });
        m_host->layout()->addWidget(m_view);
    }
    m_view->setUrl(address);
    place(where);
}

void BrowserPanel::place(const QRect& where) {
    if (m_host) m_host->setGeometry(where);
}

void BrowserPanel::reportOnce(const QString& message) {
    if (m_reported) return;
    m_reported = true;
    if (onRuntimeError) {
        onRuntimeError(message);
        return;
    }
    showNotice(m_window, message, QMessageBox::Warning);
}

}  // namespace vorn::ui
