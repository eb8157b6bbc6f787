/*
 * Fetches pictures over HTTP into a QImage, which may be made on any thread, and sizes progress
 * bars. The background variant does its download on a worker and passes the result on as an
 * outcome.
 */
#include "ui/widgets/Pictures.h"

#include <cmath>

#include "net/HttpClient.h"
#include "ui/platform/JobRunner.h"

namespace vorn::ui {

QImage fetchPicture(const std::string& address, const JobContext& job) {
    try {
        net::Request req;
        req.url = address;
        req.followRedirects = true;
        req.headers = {{"Accept-Encoding", "gzip, deflate"}, {"User-Agent", net::kBrowserUserAgent}};
        std::string body;
        // Whatever is thrown here, also when the job ends the request, becomes a null image, the
        // same result as data that does not decode.
        net::fetch(req, body, job);
        return QImage::fromData(reinterpret_cast<const uchar*>(body.data()), static_cast<int>(body.size()));
    } catch (...) {
        return {};
    }
}

// Makes a pixmap and waits for the download, so it belongs on the UI thread, which it holds up
// meanwhile.
void loadPictureFromUrl(QPixmap& bitmap, const std::string& address) {
    const QImage image = fetchPicture(address);
    if (!image.isNull()) bitmap = QPixmap::fromImage(image);
}

void showPictureFromUrl(QObject* context, const std::string& address, std::function<void(const QImage&)> show,
                        std::function<void()> done) {
    runInBackground<QImage>(
        context, [address] { return fetchPicture(address); },
        [show = std::move(show), done = std::move(done)](Outcome<QImage>& outcome) {
            if (outcome.value && !outcome.value->isNull()) show(*outcome.value);
            if (done) done();
        });
}

void setProgressWidth(QWidget* bar, float value, float maxValue, float fullWidth) {
    if (!bar) return;
    // 50 of 200 with a full width of 300 gives 75. The zero check avoids a division by zero.
    const float width = maxValue == 0 ? 0.0f : fullWidth * (value / maxValue);
    bar->setFixedWidth(static_cast<int>(std::lround(width)));
}

void setProgressPictureWidth(QWidget* bar, float value, float maxValue, float fullWidth) {
    setProgressWidth(bar, value, maxValue, fullWidth);
}

}  // namespace vorn::ui
