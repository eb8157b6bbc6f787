#include "net/Downloader.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "store/EventLog.h"

namespace vorn::net {

std::string Downloader::changeFileExtension(const std::string& fileName, const std::string& extension) {
    return fileName.substr(0, fileName.size() - platform::extensionAsWritten(fileName).size()) + extension;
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

TransferProgress Downloader::progressOf(int64_t total, int64_t received) {
    TransferProgress p;
    p.total = total;
    p.received = received;
    if (total > 0)
        p.percent =
            static_cast<int>(std::nearbyint(static_cast<double>(received) / static_cast<double>(total) * 100.0));
    p.sizeText = formatFileSize(total);
    return p;
}

namespace {

namespace fs = std::filesystem;

// The part file of a download: created or truncated for a whole body, or opened for appending
// when the server continues it. Opened when the answer's first byte arrives (or at its end).
class PartSink : public Sink {
public:
    explicit PartSink(fs::path path) : m_path(std::move(path)) {}
    // Takes the part that was just created empty: a whole body goes into it without opening the
    // file again.
    void adopt(std::unique_ptr<FileSink> created) { m_created = std::move(created); }
    void open(bool append) {
        if (m_file) return;
        if (!append && m_created)
            m_file = std::move(m_created);
        else if (!append)
            m_file = std::make_unique<FileSink>(m_path);  // truncates
        else
            m_file = std::make_unique<FileSink>(m_path, FileSink::Mode::Append);
        m_created.reset();
    }
    void write(const char* data, size_t size) override {
        if (!m_file) open(false);
        m_file->write(data, size);
    }
    // Closes the part (also one created and never written: Windows removes no open file).
    void close() {
        if (m_created) {
            m_created->close();
            m_created.reset();
        }
        if (m_file) m_file->close();
    }

private:
    fs::path m_path;
    std::unique_ptr<FileSink> m_file;
    std::unique_ptr<FileSink> m_created;
};

// The validator of a part file: the address and the server's ETag or Last-Modified.
struct PartRecord {
    std::string url, etag, lastModified;
    int64_t total = -1;  // the whole file's length, when the answer gave it
    std::string validator() const { return !etag.empty() ? etag : lastModified; }
};

std::optional<PartRecord> readPartRecord(const fs::path& path) {
    try {
        const auto json = tryParseJson(platform::readFileBytes(path));
        if (!json || !json->is_object()) return std::nullopt;
        PartRecord r;
        r.url = json->value("url", "");
        r.etag = json->value("etag", "");
        r.lastModified = json->value("lastModified", "");
        r.total = json->value("total", static_cast<int64_t>(-1));
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The record is a hint for a later resume, not a record the installation relies on: written
// without a flush (every small update file would otherwise cost one), and one that a power cut
// damaged only means the next attempt starts over.
void writePartRecord(const fs::path& path, const PartRecord& r) {
    platform::writeFileBytes(
        path,
        jsonCompact(Json{{"url", r.url}, {"etag", r.etag}, {"lastModified", r.lastModified}, {"total", r.total}}));
}

// The first byte of a "Content-Range: bytes FIRST-LAST/TOTAL" header; -1 when there is none.
int64_t rangeStart(const std::string& contentRange) {
    const auto space = contentRange.find(' ');
    const auto dash = contentRange.find('-');
    if (space == std::string::npos || dash == std::string::npos || dash < space) return -1;
    int64_t first = -1;
    return parseInt64(contentRange.substr(space + 1, dash - space - 1), first) ? first : -1;
}

// The TOTAL of a "Content-Range: bytes FIRST-LAST/TOTAL" header; -1 when it gives none ("*").
int64_t rangeTotal(const std::string& contentRange) {
    const auto slash = contentRange.rfind('/');
    int64_t total = -1;
    if (slash == std::string::npos || !parseInt64(contentRange.substr(slash + 1), total)) return -1;
    return total;
}

// A continuation that does not belong to the part: the part is of no more use.
class ForeignPart : public ContradictoryAnswer {
public:
    using ContradictoryAnswer::ContradictoryAnswer;
};

// The three files of a download: the target, the part that grows until it is whole, and the
// part's validator (a resumable download's).
struct PartFiles {
    fs::path target, partial, record;
    explicit PartFiles(const std::string& fileName)
        : target(platform::pathFromText(fileName)),
          partial(platform::pathFromText(fileName + ".part")),
          record(platform::pathFromText(fileName + ".part.json")) {}
    void remove() const {
        std::error_code ec;
        fs::remove(record, ec);
        fs::remove(partial, ec);
    }
};

// What a download continues: the bytes already in the part and their validator (0: nothing).
struct Continuation {
    int64_t offset = 0;
    PartRecord record;
};

// A resumable download continues a part whose validator is known for this address.
Continuation continuationOf(const PartFiles& files, const std::string& url, bool resumable) {
    Continuation c{0, {url, "", ""}};
    if (!resumable || !platform::fileExists(files.partial)) return c;
    const auto known = readPartRecord(files.record);
    std::error_code ec;
    const auto size = fs::file_size(files.partial, ec);
    if (known && known->url == url && !known->validator().empty() && !ec && size > 0) {
        c.record = *known;
        c.offset = static_cast<int64_t>(size);
    }
    return c;
}

Request transferRequest(const std::string& url, bool resumable, const Continuation& from) {
    Request req;
    req.pace = Pace::File;
    req.url = url;
    req.followRedirects = true;
    req.requireSuccess = true;
    req.headers = {{"User-Agent", kBrowserUserAgent}};
    // A part counts the file's own bytes: a resumable download asks for no compression.
    if (resumable)
        req.acceptCompression = false;
    else
        req.headers.insert(req.headers.begin(), {"Accept-Encoding", "gzip, deflate"});
    if (from.offset > 0) {
        req.headers.emplace_back("Range", "bytes=" + std::to_string(from.offset) + "-");
        req.headers.emplace_back("If-Range", from.record.validator());
    }
    return req;
}

// The answer's checks before its first byte is written: a continuation must belong to the part,
// and the space the body needs must be free. Returns the bytes the body continues (0: whole).
int64_t acceptAnswer(const Response& answer, const Continuation& from, const fs::path& target) {
    const bool continued = from.offset > 0 && answer.status == 206;
    if (continued && rangeStart(answer.header("Content-Range")) != from.offset)
        throw ForeignPart("The server continued the download at another place than asked");
    // The continuation must be of the same file as the part: it carries the validator it was
    // asked with (a part without one could be of any version of the file).
    if (continued) {
        const PartRecord& record = from.record;
        const bool same = !record.etag.empty() ? answer.header("ETag") == record.etag
                                               : answer.header("Last-Modified") == record.lastModified;
        if (!same) throw ForeignPart("The server continued the download without showing it is the same file");
        // The same validator for a file of another length is not the same file.
        const int64_t total = rangeTotal(answer.header("Content-Range"));
        if (record.total >= 0 && total >= 0 && total != record.total)
            throw ForeignPart("The server continued the download as a file of another length");
    }
    int64_t announced = 0;
    if (parseInt64(answer.header("Content-Length"), announced) && announced > 0) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const auto free = platform::freeDiskSpace(folder);
        // The body and the reserve it leaves the disk (FileSink): refused before its first byte.
        if (static_cast<uint64_t>(announced) + FileSink::reserveFor(static_cast<uint64_t>(announced)) > free)
            throw DiskSpaceError("Not enough free disk space for \"" + platform::pathText(target.filename()) +
                                 "\": " + Downloader::formatFileSize(announced) + " needed, " +
                                 Downloader::formatFileSize(static_cast<int64_t>(free)) + " free");
    }
    return continued ? from.offset : 0;
}

void closeQuietly(PartSink& sink) {
    try {
        sink.close();
    } catch (...) {
    }
}

Result<Downloaded> transfer(const std::string& url, const std::string& fileName, bool resumable,
                            const JobContext& context, int attempt = 0, bool* retryable = nullptr) {
    if (retryable) *retryable = false;
    const PartFiles files(fileName);
    const Continuation from = continuationOf(files, url, resumable);
    PartSink sink(files.partial);
    // Nothing to continue: the part starts empty (created now, so a destination that cannot be
    // written fails before any transfer), and a whole body goes into it.
    if (from.offset == 0) sink.adopt(std::make_unique<FileSink>(files.partial));
    Request req = transferRequest(url, resumable, from);
    int64_t base = 0;  // bytes already in the part before this answer's body
    TransferProgress last = Downloader::progressOf(-1, 0);
    last.retry = attempt;
    const auto started = std::chrono::steady_clock::now();
    bool quietShown = false;
    // A part can be continued only with its validator (a continued part has one).
    bool continuable = from.offset > 0;
    bool recorded = from.offset > 0;  // a validator of this part is on disk
    req.onAnswer = [&](const Response& answer) {
        base = acceptAnswer(answer, from, files.target);
        if (resumable && base == 0) {  // a whole body replaces the part: what validates it, for a later resume
            int64_t announced = -1;
            parseInt64(answer.header("Content-Length"), announced);
            // A small body is fetched again more cheaply than its validator is written.
            continuable = (!answer.header("ETag").empty() || !answer.header("Last-Modified").empty()) &&
                          (announced < 0 || announced >= Downloader::kSmallestResumable);
            std::error_code ec;
            if (continuable) {
                writePartRecord(files.record, {url, answer.header("ETag"), answer.header("Last-Modified"), announced});
                recorded = true;
            } else if (recorded || platform::fileExists(files.record)) {
                fs::remove(files.record, ec);  // a record of an earlier answer does not hold for this one
                recorded = false;
            }
        }
        sink.open(base > 0);
    };
    req.onProgress = [&](int64_t announced, int64_t received) {
        last = Downloader::progressOf(announced < 0 ? announced : announced + base, received + base);
        last.retry = attempt;
        // The pace of this answer (a continued part's bytes did not come now).
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (seconds >= 0.5 && received > 0) {
            last.bytesPerSecond = static_cast<int64_t>(static_cast<double>(received) / seconds);
            if (last.total > 0 && last.bytesPerSecond > 0)
                last.secondsLeft = static_cast<int>((last.total - last.received) / last.bytesPerSecond);
        }
        quietShown = false;
        context.reportEvent(last);
    };
    // A server that goes silent is said so within seconds, long before the transfer gives up.
    req.onQuiet = [&](std::chrono::milliseconds quiet) {
        if (quietShown || quiet < Downloader::kQuietReport) return;
        quietShown = true;
        TransferProgress waiting = last;
        waiting.waiting = true;
        waiting.bytesPerSecond = 0;
        waiting.secondsLeft = -1;
        context.reportEvent(waiting);
    };
    try {
        perform(req, &sink, context);
        sink.close();
        fs::rename(files.partial, files.target);
        std::error_code ec;
        if (recorded) fs::remove(files.record, ec);
        return Downloaded{last.total, static_cast<int64_t>(fs::file_size(files.target, ec))};
    } catch (const std::exception& e) {
        closeQuietly(sink);
        const auto* status = dynamic_cast<const HttpStatusError*>(&e);
        if (status && resumable && from.offset > 0 && status->status() == 416) {
            // The server cannot continue the part at all: start again from nothing.
            files.remove();
            return transfer(url, fileName, true, context, attempt, retryable);
        }
        // A resumable download keeps its part for the next attempt, unless the answer proved the
        // part worthless, nothing of it arrived, or it has no validator to be continued with.
        std::error_code ec;
        // A part the disk has no room to finish only takes the room the player needs.
        const bool worthless = dynamic_cast<const ContradictoryAnswer*>(&e) != nullptr ||
                               dynamic_cast<const DiskSpaceError*>(&e) != nullptr ||
                               fs::file_size(files.partial, ec) == 0 || !continuable;
        if (!resumable || worthless) files.remove();
        // A transfer that failed on the way may be tried again; an answer of the server, a
        // contradictory one or a local fault is final.
        const bool onTheWay = dynamic_cast<const TransportError*>(&e) != nullptr && !status &&
                              dynamic_cast<const ContradictoryAnswer*>(&e) == nullptr;
        if (retryable) *retryable = onTheWay && !context.stopRequested();
        return refuse(e.what());
    }
}

}  // namespace

Result<Downloaded> Downloader::download(const std::string& url, const std::string& fileName,
                                        const std::string& extension, const JobContext& context) {
    return transfer(url, extension.empty() ? fileName : changeFileExtension(fileName, extension), false, context);
}

Result<Downloaded> Downloader::downloadResumable(const std::string& url, const std::string& fileName,
                                                 const JobContext& context, RetryPolicy retry) {
    auto pause = retry.firstPause;
    for (int attempt = 0;; ++attempt) {
        bool retryable = false;
        auto result = transfer(url, fileName, true, context, attempt, &retryable);
        if (result || !retryable || attempt >= retry.retries) return result;
        // Each failure is logged; the status says the download waits for the server, and the
        // next attempt continues the part.
        store::EventLog::note(
            "A download failed on the way; it is tried again in " + std::to_string(pause.count() / 1000) + " s",
            url + ": " + result.reason());
        TransferProgress waiting = progressOf(-1, 0);
        waiting.waiting = true;
        waiting.retry = attempt + 1;
        context.reportEvent(waiting);
        if (!context.pause(pause)) return result;
        pause *= 2;
    }
}

}  // namespace vorn::net
