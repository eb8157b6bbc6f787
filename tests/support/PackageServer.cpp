/*
 * Serves one generated package and lets a test bend each answer through public fields. The handler
 * records the Range header, then picks an error page, an oversized answer, a chunked body or a
 * body with a length. It holds the mutex only while choosing; the content providers run later, so
 * they work on copies and on the atomic delay.
 */
#include "support/PackageServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vorn::test {

std::string pattern(size_t size) {
    std::string s(size, '\0');
    // The i / 13 term keeps the letters from repeating every 26 bytes: offset 0 gives 'a', offset
    // 26 gives 'c'.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

PackageServer::PackageServer() {
    m_server.http().Get("/pkg", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        ranges.push_back(req.get_header_value("Range"));
        if (status != 200) {
            res.status = status;
            res.set_content("<html>error page</html>", "text/html");
            return;
        }
        res.set_header("ETag", etag);
        if (tooBig) {
            // Only the announced length is huge; each call sends a single byte.
            res.set_content_provider(size_t{1} << 60, "application/octet-stream",
                                     [](size_t, size_t, httplib::DataSink& sink) { return sink.write("x", 1); });
            return;
        }
        size_t start = 0;
        const std::string range = req.get_header_value("Range");
        if (allowRanges && !range.empty() && req.get_header_value("If-Range") == etag) {
            // Skips "bytes=", and stoul stops at the dash: "bytes=100-" gives 100.
            start = std::stoul(range.substr(6));  // the library answers 206 with the range
        } else {
            // The whole file, 200: the library must not apply the range itself.
            const_cast<httplib::Request&>(req).ranges.clear();
        }
        const std::string body = content;
        const size_t cut = breakAfter;
        // The break applies to one answer, so a retry can get the rest.
        breakAfter = SIZE_MAX;
        auto* delay = &pieceDelayMs;
        if (withoutLength) {
            res.set_chunked_content_provider(
                "application/octet-stream", [body, delay](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay->load()));
                    sink.write(body.data() + offset, std::min(body.size() - offset, size_t{16384}));
                    return true;
                });
            return;
        }
        res.set_content_provider(
            body.size(), "application/octet-stream",
            [body, cut, start, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                // Offsets count from the start of the file, so start is subtracted to get the
                // bytes sent in this answer.
                if (offset - start >= cut) return false;  // the connection drops
                std::this_thread::sleep_for(std::chrono::milliseconds(delay->load()));
                // Small pieces let the delay act repeatedly, and none passes the cut: with a cut
                // of 20000 the pieces are 16384 and 3616, then the next call drops the connection.
                const size_t n = std::min({length, body.size() - offset, cut - (offset - start), size_t{16384}});
                sink.write(body.data() + offset, n);
                return true;
            });
    });
    m_server.start();
}

PackageServer::~PackageServer() {
    // A slow transfer still running then finishes without further delays, so stop, which joins the
    // server, is not held up.
    pieceDelayMs = 0;
    m_server.stop();
}

std::vector<std::string> PackageServer::rangesSeen() {
    std::lock_guard lock(m_mutex);
    return ranges;
}

}  // namespace vorn::test
