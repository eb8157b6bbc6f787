#include "net/Downloader.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/Error.h"
#include "net/HttpClient.h"

namespace vorn::net {

std::string Downloader::changeFileExtension(const std::string& fileName, const std::string& extension) {
    const auto sep = fileName.find_last_of("\\/:");
    const auto dot = fileName.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) return fileName.substr(0, dot) + extension;
    return fileName + extension;
}

std::string Downloader::formatFileSize(int64_t size) {
    struct Unit {
        int64_t size;
        const char* name;
    };
    static const Unit units[] = {{1073741824LL, "GB"}, {1048576LL, "MB"}, {1024LL, "KB"}};
    for (const auto& u : units) {
        if (size >= u.size) {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(size) / static_cast<double>(u.size));
            std::string text = buf;
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.' || text.back() == ',') text.pop_back();
            // snprintf wrote the C locale's point; show the user's decimal separator.
            const char* point = std::localeconv()->decimal_point;
            const std::string sep = point && *point ? point : ".";
            if (auto p = text.find_first_of(".,"); p != std::string::npos) text.replace(p, 1, sep);
            return text + " " + u.name;
        }
    }
    return std::to_string(size) + " Bytes";
}

void Downloader::handleReceivedData(int64_t contentLength, int64_t received) {
    m_contentLength = contentLength;
    if (contentLength > 0) {
        m_status = static_cast<int>(std::nearbyint(static_cast<double>(received) / static_cast<double>(contentLength) * 100.0));
    } else {
        m_status = -1;
    }
    if (onProgress) onProgress(*this, m_status, m_fileName, formatFileSize(contentLength));
}

bool Downloader::download(const std::string& url, const std::string& fileName, const std::string& extension) {
    m_fileName = extension.empty() ? fileName : changeFileExtension(fileName, extension);
    const std::filesystem::path target = m_fileName;
    const std::filesystem::path partial = m_fileName + ".part";
    net::FileSink file(partial);  // a failure to create the file reaches the caller
    net::Request req;
    req.url = url;
    req.followRedirects = true;
    req.requireSuccess = true;
    req.headers = {{"Accept-Encoding", "gzip, deflate"}, {"User-Agent", net::kBrowserUserAgent}};
    req.onProgress = [this](int64_t announced, int64_t received) { handleReceivedData(announced, received); };
    req.isCancelled = isCancelled;
    try {
        net::perform(req, &file);
        file.close();
        std::filesystem::rename(partial, target);
        return true;
    } catch (const std::exception& e) {
        try {
            file.close();
        } catch (...) {
        }
        std::error_code ec;
        std::filesystem::remove(partial, ec);
        if (onError) onError(*this, e.what());
        return false;
    }
}

}  // namespace vorn::net
