#pragma once
// Stores the body of one address in a file, reporting its progress to the work's context.
#include <chrono>
#include <cstdint>
#include <string>

#include "common/JobContext.h"
#include "common/Result.h"

namespace vorn::net {

// A download's progress: the event Downloader reports through the work's context as data arrives.
struct TransferProgress {
    int percent = -1;            // -1 while the length is not announced (halves round to even)
    int64_t received = 0;        // bytes of the file so far (a continued download counts the part it continued)
    int64_t total = -1;          // the announced length of the file; -1 or 0 when none was announced
    std::string sizeText;        // that length as the status line shows it ("1.5 MB", "-1 Bytes")
    int64_t bytesPerSecond = 0;  // this transfer's pace so far (0: not known yet)
    int secondsLeft = -1;        // at that pace, until the announced end (-1: not known)
    // The server has sent nothing for a while (the transfer still waits), or the transfer failed
    // and is tried again after a pause: the status says it waits for the server.
    bool waiting = false;
    int retry = 0;  // which attempt the transfer is at (0: the first)
};

// How a resumable download tries again after a transfer that failed on the way (no answer, a cut
// connection, a silent server): up to `retries` more attempts, each continuing the part, after a
// pause that starts at `firstPause` and doubles. An error answer of the server (404, 500) is not
// tried again.
struct RetryPolicy {
    int retries = 0;
    std::chrono::milliseconds firstPause{2000};
};

// What a complete download brought.
struct Downloaded {
    int64_t contentLength = -1;  // the announced length (-1 or 0: none was announced)
    int64_t size = 0;            // the bytes of the file
};

class Downloader {
public:
    // Downloads url into fileName (its extension replaced by extension when that is not empty).
    // The body goes into "<fileName>.part" beside it, which replaces fileName only once the whole
    // body has arrived with a 2xx status, so an existing file is never truncated or left half
    // written. On an error status, a transport or a write error, and when the context is stopped
    // or its deadline passes, the partial file is removed and the result is refused with the
    // reason. A destination that cannot be created raises IoError.
    static Result<Downloaded> download(const std::string& url, const std::string& fileName,
                                       const std::string& extension = {}, const JobContext& context = {});

    // The same, resumable: "<fileName>.part" and its validator "<fileName>.part.json" stay when
    // the transfer fails or is stopped, and the next call continues the part with a range
    // request validated by the server's ETag (else Last-Modified). A server that does not
    // continue it (no range support, a changed file, no validator) sends the whole file, which
    // then replaces the part.
    static Result<Downloaded> downloadResumable(const std::string& url, const std::string& fileName,
                                                const JobContext& context = {}, RetryPolicy retry = {});

    // After how long without a byte a transfer reports that it waits for the server.
    static constexpr std::chrono::seconds kQuietReport{5};
    // A resumable download keeps a validator beside its part (so a later attempt can continue
    // it) only for bodies of at least this size; a smaller one is fetched again whole.
    static constexpr int64_t kSmallestResumable = 64 * 1024;

    // The progress of `received` bytes of `total` (-1 or 0: unknown), as reported.
    static TransferProgress progressOf(int64_t total, int64_t received);

    // "1.5 KB", "1 MB", "1023 Bytes", "-1 Bytes": two decimals at most, the locale's decimal
    // separator.
    static std::string formatFileSize(int64_t size);

    // fileName with its extension replaced by extension (or extension appended when it has none).
    static std::string changeFileExtension(const std::string& fileName, const std::string& extension);
};

}  // namespace vorn::net
