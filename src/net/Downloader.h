#pragma once
// Stores the body of one address in a file and reports progress while doing so.
#include <cstdint>
#include <functional>
#include <string>

namespace vorn::net {

class Downloader {
public:
    using ProgressHandler = std::function<void(Downloader& downloader, int percent, const std::string& fileName,
                                               const std::string& sizeText)>;
    using ErrorHandler = std::function<void(Downloader& downloader, const std::string& message)>;

    ProgressHandler onProgress;
    ErrorHandler onError;
    // Asked during the transfer; true ends it as failed (the partial file removed).
    std::function<bool()> isCancelled;

    int status() const { return m_status; }
    const std::string& fileName() const { return m_fileName; }
    int64_t fileSize() const { return m_fileSize; }
    // The announced length of the body (-1 or 0: unknown) and the bytes of it so far, as of the
    // last progress report (a continued download counts the part it continued).
    int64_t contentLength() const { return m_contentLength; }
    int64_t receivedBytes() const { return m_received; }

    // Downloads url into fileName (its extension replaced by extension when that is not empty).
    // The body goes into "<fileName>.part" beside it, which replaces fileName only once the whole
    // body has arrived with a 2xx status, so an existing file is never truncated or left half
    // written. True when the file is complete; on an error status, a transport or a write error
    // the partial file is removed, onError is called and the answer is false. A destination that
    // cannot be created raises IoError.
    bool download(const std::string& url, const std::string& fileName, const std::string& extension = {});

    // The same, resumable: "<fileName>.part" and its validator "<fileName>.part.json" stay when
    // the transfer fails or is cancelled, and the next call continues the part with a range
    // request validated by the server's ETag (else Last-Modified). A server that does not
    // continue it (no range support, a changed file, no validator) sends the whole file, which
    // then replaces the part. True when the file is complete and in place.
    bool downloadResumable(const std::string& url, const std::string& fileName);

    // The transfer's progress: the announced length (-1 or 0: unknown) and the bytes so far.
    void handleReceivedData(int64_t contentLength, int64_t received);

    // "1.5 KB", "1 MB", "1023 Bytes", "-1 Bytes": two decimals at most, the locale's decimal
    // separator.
    static std::string formatFileSize(int64_t size);

    // fileName with its extension replaced by extension (or extension appended when it has none).
    static std::string changeFileExtension(const std::string& fileName, const std::string& extension);

private:
    bool transfer(const std::string& url, bool resumable);
    int m_status = 0;
    std::string m_fileName;
    int64_t m_fileSize = 0;
    int64_t m_contentLength = -1;
    int64_t m_received = 0;
};

}  // namespace vorn::net
