#pragma once
// Stores the body of one address in a file and reports progress while doing so.
#include <cstdint>
#include <functional>
#include <string>

namespace vorn {

class TDownloader {
public:
    using TProgressEvent = std::function<void(TDownloader& Sender, int AStatus, const std::string& AFileName,
                                              const std::string& AFileSizeFormatted)>;
    using TErrorEvent = std::function<void(TDownloader& Sender, const std::string& AErrorMsg)>;

    TProgressEvent OnProgress;
    TErrorEvent OnError;

    int Status() const { return FStatus; }
    const std::string& FileName() const { return FFileName; }
    int64_t FileSize() const { return FFileSize; }

    // Downloads AURL into AFileName (its extension replaced by AFileExt when that is not empty).
    // The body is written whatever the HTTP status. True when the transfer completed; on a
    // transport or write error the partial file stays, OnError is called and the answer is
    // false. A destination that cannot be created raises IoError.
    bool DownloadFile(const std::string& AURL, const std::string& AFileName, const std::string& AFileExt = {});

    // The transfer's progress: the announced length (-1 or 0: unknown) and the bytes so far.
    void HandleReceiveData(int64_t AContentLength, int64_t AReadCount);

    // "1.5 KB", "1 MB", "1023 Bytes", "-1 Bytes": two decimals at most, the locale's decimal
    // separator.
    static std::string FormatFileSize(int64_t ASize);

    // AFileName with its extension replaced by AFileExt (or AFileExt appended when it has none).
    static std::string ChangeFileExt(const std::string& AFileName, const std::string& AFileExt);

private:
    int FStatus = 0;
    std::string FFileName;
    int64_t FFileSize = 0;
    int64_t FContentLength = -1;
};

}  // namespace vorn
