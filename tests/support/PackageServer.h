#pragma once
// A loopback server of one big package, "/pkg", for the resumable downloads: it serves `content`
// with an ETag, answers ranges when allowed and when If-Range names the current ETag (else the
// whole file, 200), and has knobs for a broken answer, an error status, no length, a slow
// transfer and a length too big for any disk.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace vorn::test {

// Bytes that differ from offset to offset, so a misplaced piece shows.
std::string pattern(size_t size);

class PackageServer {
public:
    PackageServer();
    ~PackageServer();
    std::string url() const { return m_server.url() + "/pkg"; }
    // The Range header of every request, in order (empty for none).
    std::vector<std::string> rangesSeen();

    std::mutex m_mutex;
    std::string content = pattern(300000);
    std::string etag = "\"v1\"";
    bool allowRanges = true;
    size_t breakAfter = SIZE_MAX;  // the next answer ends after this many bytes
    int status = 200;              // another status answers a short error page
    bool withoutLength = false;    // chunked, no Content-Length
    bool tooBig = false;           // announces 2^60 bytes
    std::atomic<int> pieceDelayMs{0};
    std::vector<std::string> ranges;

private:
    LoopbackServer m_server;
};

}  // namespace vorn::test
