/*
 * Fetches a picture over HTTP into a pixmap, with the caller waiting for the transfer, and sizes
 * progress widgets by ratio.
 */
#include "ui/ImageLoaderHelper.h"

#include <cmath>

#include "server/HttpClient.h"

namespace vorn::ui {

void LoadFromURL(QPixmap& bitmap, const std::string& address) {
    try {
        http::Request req;
        req.url = address;
        req.followRedirects = true;
        req.headers = {{"Accept-Encoding", "gzip, deflate"}, {"User-Agent", http::kBrowserUserAgent}};
        std::string body;
        http::Fetch(req, body);
        // Decoding into a local pixmap first keeps the caller's picture intact when the data is
        // not an image.
        QPixmap loaded;
        if (loaded.loadFromData(reinterpret_cast<const uchar*>(body.data()), static_cast<uint>(body.size()))) bitmap = loaded;
    } catch (...) {
    }
}

void UpdateProgressBar(QWidget* ProgressBar, float Value, float MaxValue, float WidthRct) {
    if (!ProgressBar) return;
    // Value 50 of MaxValue 200 with WidthRct 300 gives 75; Value 250 gives 375, wider than the
    // full bar.
    const float width = MaxValue == 0 ? 0.0f : WidthRct * (Value / MaxValue);
    ProgressBar->setFixedWidth(static_cast<int>(std::lround(width)));
}

void UpdateProgressBarImage(QWidget* ProgressBar, float Value, float MaxValue, float WidthRct) {
    UpdateProgressBar(ProgressBar, Value, MaxValue, WidthRct);
}

}  // namespace vorn::ui
