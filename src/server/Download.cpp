/*
 * Downloads one address into a file and turns byte counts into progress events. DownloadFile
 * settles the final name, opens the file and hands it to the HTTP client, whose progress callback
 * leads to HandleReceiveData. That updates the status and calls OnProgress while the transfer is
 * still running inside DownloadFile.
 */
#include "server/Download.h"

#include <clocale>
#include <cmath>
#include <cstdio>

#include "common/Error.h"
#include "server/HttpClient.h"

namespace vorn {

std::string TDownloader::ChangeFileExt(const std::string& AFileName, const std::string& AFileExt) {
    const auto sep = AFileName.find_last_of("\\/:");
    const auto dot = AFileName.rfind('.');
    // A dot counts only after the last separator: "a.b\file" has no extension and gets one
    // appended, while "a.b\file.tmp" has ".tmp" replaced.
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) return AFileName.substr(0, dot) + AFileExt;
    return AFileName + AFileExt;
}

std::string TDownloader::FormatFileSize(int64_t ASize) {
    struct Unit {
        int64_t size;
        const char* name;
    };
    // Largest first, because the first unit that fits is used; sizes below 1024, negative ones
    // included, fall through to plain bytes.
    static const Unit units[] = {{1073741824LL, "GB"}, {1048576LL, "MB"}, {1024LL, "KB"}};
    for (const auto& u : units) {
        if (ASize >= u.size) {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(ASize) / static_cast<double>(u.size));
            std::string text = buf;
            while (text.back() == '0') text.pop_back();
            // 1536 gives "1.50" and then "1.5"; 1048576 gives "1.00", then "1." and here "1". The
            // separator stops the zero stripping, so the zeros of a whole number such as 100 stay.
            if (text.back() == '.' || text.back() == ',') text.pop_back();
            // snprintf wrote the C locale's point; show the user's decimal separator.
            const char* point = std::localeconv()->decimal_point;
            const std::string sep = point && *point ? point : ".";
            if (auto p = text.find_first_of(".,"); p != std::string::npos) text.replace(p, 1, sep);
            return text + " " + u.name;
        }
    }
    return std::to_string(ASize) + " Bytes";
}

void TDownloader::HandleReceiveData(int64_t AContentLength, int64_t AReadCount) {
    FContentLength = AContentLength;
    if (AContentLength > 0) {
        // A whole percentage; in the default rounding mode halves go to the even number, so 1 of 8
        // bytes (12.5) shows 12.
        FStatus = static_cast<int>(std::nearbyint(static_cast<double>(AReadCount) / static_cast<double>(AContentLength) * 100.0));
    } else {
        // Without an announced length there is no percentage, and -1 tells the listener so.
        FStatus = -1;
    }
    if (OnProgress) OnProgress(*this, FStatus, FFileName, FormatFileSize(AContentLength));
}

bool TDownloader::DownloadFile(const std::string& AURL, const std::string& AFileName, const std::string& AFileExt) {
    FFileName = AFileExt.empty() ? AFileName : ChangeFileExt(AFileName, AFileExt);
    http::FileSink file(FFileName);  // a failure to create the file reaches the caller
    http::Request req;
    req.url = AURL;
    req.followRedirects = true;
    req.headers = {{"Accept-Encoding", "gzip, deflate"}, {"User-Agent", http::kBrowserUserAgent}};
    req.onProgress = [this](int64_t announced, int64_t received) { HandleReceiveData(announced, received); };
    try {
        http::Perform(req, &file);
        // Closed inside the try, so an exception while closing counts as a failed download instead
        // of a success.
        file.Close();
        return true;
    } catch (const std::exception& e) {
        // A second failure while closing must not replace the first error, which is the one
        // reported.
        try {
            file.Close();
        } catch (...) {
        }
        if (OnError) OnError(*this, e.what());
        return false;
    }
}

}  // namespace vorn
