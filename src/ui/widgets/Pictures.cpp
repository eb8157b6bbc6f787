#include "ui/widgets/Pictures.h"

#include <cmath>

#include "net/HttpClient.h"

namespace vorn::ui {

void loadPictureFromUrl(QPixmap& bitmap, const std::string& address) {
    try {
        net::Request req;
        req.url = address;
        req.followRedirects = true;
        req.headers = {{"Accept-Encoding", "gzip, deflate"}, {"User-Agent", net::kBrowserUserAgent}};
        std::string body;
        net::fetch(req, body);
        QPixmap loaded;
        if (loaded.loadFromData(reinterpret_cast<const uchar*>(body.data()), static_cast<uint>(body.size()))) bitmap = loaded;
    } catch (...) {
    }
}

void setProgressWidth(QWidget* bar, float value, float maxValue, float fullWidth) {
    if (!bar) return;
    const float width = maxValue == 0 ? 0.0f : fullWidth * (value / maxValue);
    bar->setFixedWidth(static_cast<int>(std::lround(width)));
}

void setProgressPictureWidth(QWidget* bar, float value, float maxValue, float fullWidth) {
    setProgressWidth(bar, value, maxValue, fullWidth);
}

}  // namespace vorn::ui
