#pragma once
// The launcher's own page view (see PageView.h): a QTextBrowser showing a page's HTML with the
// pictures it names, both fetched on a worker by the launcher's HTTP client. Scripts never run
// and nothing is read from the player's disk; a clicked link opens in the player's browser. A page
// that cannot be fetched shows a short message with a link that opens it in the browser.
#include <QImage>
#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

#include "ui/main/PageView.h"

namespace vorn {
class Job;
}

namespace vorn::ui {

class TextPageView : public QTextBrowser, public PageView {
    Q_OBJECT
public:
    explicit TextPageView(QWidget* parent);
    ~TextPageView() override;

    QWidget* widget() override { return this; }
    void showPage(const QUrl& address) override;
    void showLive(const QString& channel) override;

    // How a clicked link opens (the player's browser unless replaced).
    std::function<void(const QUrl& address)> onOpenLink;

    // Limits of what one page brings: the page, each picture, and how many pictures; the pixels
    // of one decoded picture and of all of a page's; the levels of nested elements laid out.
    static constexpr uint64_t kMaxPageBytes = 4 * 1024 * 1024;
    static constexpr uint64_t kMaxPictureBytes = 8 * 1024 * 1024;
    static constexpr int kMaxPictures = 32;
    static constexpr int64_t kMaxPicturePixels = 4096 * 4096;
    static constexpr int64_t kMaxPagePixels = 3 * kMaxPicturePixels;
    static constexpr int kMaxNesting = 64;

    // The picture in `data`, decoded only when its header's size is within kMaxPicturePixels and
    // `pixelsLeft` (which it then uses up); a null picture otherwise.
    static QImage decodePicture(const std::string& data, int64_t& pixelsLeft);
    // The page with the tags of elements nested deeper than `maxDepth` left out (their text
    // stays); one pass over the text.
    static QString limitNesting(const QString& html, int maxDepth);

signals:
    // A page, a live notice or a page's error message is now on show.
    void pageShown();

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void showHtml(const QString& html, const QUrl& base);

    std::map<QUrl, QImage> m_pictures;  // by absolute address
    std::shared_ptr<Job> m_fetch;
};

}  // namespace vorn::ui
