#include "ui/main/TextPageView.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <algorithm>
#include <optional>
#include <vector>

#include "common/Error.h"
#include "common/JobContext.h"
#include "net/HttpClient.h"
#include "platform/CodePage.h"
#include "platform/Desktop.h"
#include "store/MessageKeys.h"
#include "ui/platform/JobRunner.h"
#include "ui/widgets/PlayerTexts.h"

namespace vorn::ui {

namespace {

struct FetchedPage {
    QString html;
    std::vector<std::pair<QUrl, QImage>> pictures;
};

// GET of a page or picture as a browser asks for it; raises on a transport failure or an answer
// other than 200.
std::string fetchBody(const QUrl& address, uint64_t maxBytes, const char* accept, const JobContext& job) {
    net::Request req;
    req.url = address.toString(QUrl::FullyEncoded).toStdString();
    req.followRedirects = true;
    req.maxBodyBytes = maxBytes;
    req.headers = {{"Accept", accept}, {"User-Agent", net::kBrowserUserAgent}};
    std::string body;
    const long status = net::fetch(req, body, job).status;
    if (status != 200) throw HttpStatusError(status);
    return body;
}

bool isWebAddress(const QUrl& address) {
    return address.isValid() &&
           (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
}

// The page's text in its own encoding (a byte-order mark or a meta charset; UTF-8 otherwise) and
// the pictures its <img> elements name.
FetchedPage fetchPage(const QUrl& address, const JobContext& job) {
    const std::string body = fetchBody(address, TextPageView::kMaxPageBytes, "text/html,*/*;q=0.8", job);
    const QByteArrayView bytes(body.data(), static_cast<qsizetype>(body.size()));
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    FetchedPage page;
    if (decoder.isValid()) {
        page.html = decoder.decode(bytes);
    } else {
        // A set Qt's own decoders lack (a Qt without ICU knows only the Unicode ones and Latin-1):
        // the system's converter reads it.
        static const QRegularExpression kCharset(QStringLiteral(R"re(charset\s*=\s*["']?([A-Za-z0-9_.:-]+))re"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const auto match = kCharset.match(QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 1024))));
        const auto text = match.hasMatch() ? platform::decodeCharset(body, match.captured(1).toStdString())
                                           : std::optional<std::string>();
        page.html = QString::fromStdString(text.value_or(body));
    }

    static const QRegularExpression kPicture(
        QStringLiteral(R"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    std::map<QUrl, bool> asked;
    for (auto it = kPicture.globalMatch(page.html);
         it.hasNext() && static_cast<int>(asked.size()) < TextPageView::kMaxPictures;) {
        const auto match = it.next();
        QString name = match.captured(1);
        if (name.isEmpty()) name = match.captured(2);
        if (name.isEmpty()) name = match.captured(3);
        const QUrl picture = address.resolved(QUrl(name.trimmed()));
        if (!isWebAddress(picture) || asked.count(picture) || job.stopRequested()) continue;
        asked[picture] = true;
        try {
            const std::string data = fetchBody(picture, TextPageView::kMaxPictureBytes, "image/*", job);
            QImage image = QImage::fromData(QByteArrayView(data.data(), static_cast<qsizetype>(data.size())));
            if (!image.isNull()) page.pictures.emplace_back(picture, std::move(image));
        } catch (const std::exception&) {
            // A picture that does not come leaves its place empty, as in a browser.
        }
    }
    return page;
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

TextPageView::TextPageView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("browserView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    onOpenLink = [](const QUrl& address) { platform::openUrl(address.toString(QUrl::FullyEncoded).toStdString()); };
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl absolute = document()->baseUrl().resolved(link);
        if (isWebAddress(absolute) && onOpenLink) onOpenLink(absolute);
    });
}

TextPageView::~TextPageView() {
    if (m_fetch) m_fetch->cancel();
}

void TextPageView::showPage(const QUrl& address) {
    if (m_fetch) m_fetch->cancel();
    m_fetch = startJob<FetchedPage>(
        this, [address](const JobContext& job) { return fetchPage(address, job); },
        [this, address](Outcome<FetchedPage>& outcome) {
            if (outcome.cancelled) return;
            try {
                FetchedPage& page = outcome.get();
                m_pictures.clear();
                for (auto& [where, image] : page.pictures) m_pictures[where] = std::move(image);
                showHtml(page.html, address);
            } catch (const std::exception&) {
                const QString link = escaped(address.toString(QUrl::FullyEncoded));
                showHtml(QStringLiteral("<p>%1</p><p><a href=\"%2\">%3</a></p>")
                             .arg(escaped(uiText(store::msg::kNewsNotLoaded)), link,
                                  escaped(uiText(store::msg::kOpenInBrowser))),
                         address);
            }
        });
}

void TextPageView::showLive(const QString& channel) {
    if (m_fetch) m_fetch->cancel();
    const QUrl page = liveChannelAddress(channel);
    showHtml(QStringLiteral("<p>%1 <b>%2</b></p><p><a href=\"%3\">%4</a></p>")
                 .arg(escaped(uiText(store::msg::kLiveNow)), escaped(channel),
                      escaped(page.toString(QUrl::FullyEncoded)), escaped(uiText(store::msg::kWatchInBrowser))),
             page);
}

void TextPageView::showHtml(const QString& html, const QUrl& base) {
    document()->setBaseUrl(base);
    setHtml(html);
    emit pageShown();
}

QVariant TextPageView::loadResource(int type, const QUrl& name) {
    // Only the pictures fetched with the page: nothing from the player's disk, nothing fetched on
    // the window's thread. A picture that did not come is an empty one (Qt's own fallback would
    // read the name as a file of this machine).
    if (type != QTextDocument::ImageResource) return {};
    const auto it = m_pictures.find(document()->baseUrl().resolved(name));
    if (it != m_pictures.end()) return QVariant(it->second);
    static const QImage kNothing = [] {
        QImage empty(1, 1, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        return empty;
    }();
    return QVariant(kNothing);
}

#if !VORN_HAVE_WEB_ENGINE
// Builds without a full browser show pages with this view.
PageView* createPageView(QWidget* parent, std::function<void(const QString& message)>) {
    return new TextPageView(parent);
}
#endif

}  // namespace vorn::ui
