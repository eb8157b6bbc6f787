#include "ui/main/TextPageView.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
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
    int64_t pixelsLeft = TextPageView::kMaxPagePixels;
    for (auto it = kPicture.globalMatch(page.html);
         it.hasNext() && static_cast<int>(asked.size()) < TextPageView::kMaxPictures;) {
        const auto match = it.next();
        QString name = match.captured(1);
        if (name.isEmpty()) name = match.captured(2);
        if (name.isEmpty()) name = match.captured(3);
        const QUrl picture = address.resolved(QUrl(name.trimmed()));
        if (!isWebPage(picture) || asked.count(picture) || job.stopRequested()) continue;
        asked[picture] = true;
        try {
            const std::string data = fetchBody(picture, TextPageView::kMaxPictureBytes, "image/*", job);
            QImage image = TextPageView::decodePicture(data, pixelsLeft);
            if (!image.isNull()) page.pictures.emplace_back(picture, std::move(image));
        } catch (const std::exception&) {
            // A picture that does not come leaves its place empty, as in a browser.
        }
    }
    return page;
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

QImage TextPageView::decodePicture(const std::string& data, int64_t& pixelsLeft) {
    QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the picture's header, before anything is decoded.
    const QSize size = reader.size();
    const int64_t pixels = size.isValid() ? int64_t{size.width()} * size.height() : -1;
    if (pixels <= 0 || pixels > kMaxPicturePixels || pixels > pixelsLeft) return {};
    reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
    QImage image = reader.read();
    if (!image.isNull()) pixelsLeft -= pixels;
    return image;
}

QString TextPageView::limitNesting(const QString& html, int maxDepth) {
    // Elements that never hold others, so they open no level.
    static const QSet<QString> kVoid = {QStringLiteral("area"),  QStringLiteral("base"),  QStringLiteral("br"),
                                        QStringLiteral("col"),   QStringLiteral("embed"), QStringLiteral("hr"),
                                        QStringLiteral("img"),   QStringLiteral("input"), QStringLiteral("link"),
                                        QStringLiteral("meta"),  QStringLiteral("param"), QStringLiteral("source"),
                                        QStringLiteral("track"), QStringLiteral("wbr")};
    QString out;
    out.reserve(html.size());
    int depth = 0;
    qsizetype at = 0;
    while (at < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), at);
        if (open < 0) {
            out += QStringView(html).mid(at);
            break;
        }
        out += QStringView(html).mid(at, open - at);
        // A comment may hold ">": it ends at "-->".
        const bool comment = QStringView(html).mid(open, 4) == QLatin1String("<!--");
        const qsizetype close =
            comment ? html.indexOf(QLatin1String("-->"), open + 4) : html.indexOf(QLatin1Char('>'), open);
        if (close < 0) break;  // a tag cut off at the end shows nothing
        const qsizetype end = close + (comment ? 3 : 1);
        const QStringView tag = QStringView(html).mid(open, end - open);
        at = end;
        if (comment || tag.startsWith(QLatin1String("<!")) || tag.startsWith(QLatin1String("<?"))) {
            out += tag;
            continue;
        }
        const bool closing = tag.startsWith(QLatin1String("</"));
        qsizetype nameEnd = closing ? 2 : 1;
        while (nameEnd < tag.size() && (tag[nameEnd].isLetterOrNumber())) ++nameEnd;
        const QString name = tag.mid(closing ? 2 : 1, nameEnd - (closing ? 2 : 1)).toString().toLower();
        const bool opensLevel = !closing && !kVoid.contains(name) && !tag.endsWith(QLatin1String("/>"));
        if (closing) {
            if (depth <= maxDepth) out += tag;
            depth = std::max(0, depth - 1);
        } else {
            if (opensLevel) ++depth;
            if (depth <= maxDepth) out += tag;
        }
    }
    return out;
}

TextPageView::TextPageView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("browserView"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    onOpenLink = [](const QUrl& address) { platform::openUrl(address.toString(QUrl::FullyEncoded).toStdString()); };
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl absolute = document()->baseUrl().resolved(link);
        if (isWebPage(absolute) && onOpenLink) onOpenLink(absolute);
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
                showHtml(unreachablePageHtml(address), address);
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
    // The document's layout grows much faster than the page with the depth of its elements: the
    // tags below kMaxNesting levels go (their text stays), so no page holds the window up.
    setHtml(limitNesting(html, kMaxNesting));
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

#if !VORN_HAVE_WEB_ENGINE && !VORN_HAVE_WEBVIEW2
// Builds without a full browser show every page with the text view.
PageView* createBrowserView(QWidget*, std::function<void(const QString& message)>) { return nullptr; }
#endif

}  // namespace vorn::ui
