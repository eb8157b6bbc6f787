#include "actions/PackageDownload.h"

#include <cmath>

#include "net/Downloader.h"
#include "store/Language.h"
#include "store/MessageKeys.h"

namespace vorn::actions {

namespace {

// The percentage the progress text shows, when the length is known.
std::optional<int> shownPercent(int64_t contentLength, int64_t received) {
    if (contentLength <= 0) return std::nullopt;
    return static_cast<int>(std::nearbyint(static_cast<double>(received) / static_cast<double>(contentLength) * 100.0));
}

}  // namespace

std::string PackageDownload::progressText(int64_t contentLength, int64_t received) {
    using net::Downloader;
    const std::string prefix = store::playerText(store::msg::kDownloadProgress);
    if (const auto percent = shownPercent(contentLength, received))
        return prefix + std::to_string(*percent) + "% - " + Downloader::formatFileSize(received) + " " +
               store::playerText(store::msg::kUpdateOf) + " " + Downloader::formatFileSize(contentLength);
    return prefix + Downloader::formatFileSize(received);
}

PackageDownload::Step PackageDownload::start() {
    m_state = State::Downloading;
    Step step;
    step.buttonEnabled = false;
    if (m_package == Package::Data) {
        step.progressText = store::playerText(store::msg::kDownloadProgress) + "0";
        step.showBusyAnimation = true;
    }
    return step;
}

PackageDownload::Step PackageDownload::progress(int64_t contentLength, int64_t received) {
    Step step;
    step.progressText = progressText(contentLength, received);
    if (shownPercent(contentLength, received) != 100) return step;
    if (m_package == Package::Data) {
        // The whole has arrived: the finished animation, once.
        if (m_state != State::Whole) step.showFinishedAnimation = true;
    } else {
        // The files package is unpacked next.
        step.progressText = store::playerText(store::msg::kExtractingFiles);
        step.buttonEnabled = true;
    }
    m_state = State::Whole;
    return step;
}

PackageDownload::Step PackageDownload::finish(bool complete, int64_t finalSize, bool sizeAnnounced, bool cancelled,
                                              const std::string& error) {
    Step step;
    // The last progress report may come before the last bytes: the end shows the whole.
    if (complete && finalSize >= 0) step = progress(sizeAnnounced ? finalSize : -1, finalSize);
    step.buttonEnabled = true;
    if (complete) {
        m_state = State::Complete;
        if (m_package == Package::Files) step.closeWindow = true;  // unpacked: the window's job is done
        // The page says the download is over, and how big the file is.
        if (m_package == Package::Data && finalSize >= 0)
            step.progressText =
                store::playerText(store::msg::kDownloadFinished) + " - " + net::Downloader::formatFileSize(finalSize);
    } else if (cancelled) {
        m_state = State::Paused;
        step.progressText = store::playerText(store::msg::kDownloadPaused);
    } else {
        m_state = State::Failed;
        step.progressText = store::playerText(store::msg::kDownloadFailed) + error;
    }
    return step;
}

}  // namespace vorn::actions
