#include "net/HttpClient.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/Files.h"
#include "platform/MachineInfo.h"
#include "platform/Paths.h"
#include "platform/ServerCertificate.h"

namespace vorn::net {

const char* const kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 "
    "Safari/537.36";

namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kReceiveBufferBytes = 512 * 1024;
// Small enough that the receive buffer's pieces (up to 512 KiB) pass it and go to the file in one
// write each (the C library writes a piece larger than its buffer directly); small pieces gather.
constexpr size_t kFileBufferBytes = 64 * 1024;

std::mutex g_limitsMutex;
TransferLimits g_limits;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Name lookups and TLS sessions shared by every transfer of the process. (libcurl's shared
// connection cache is not safe across threads; connections are kept per thread instead.)
class SharedCaches {
public:
    static CURLSH* get() {
        static SharedCaches caches;
        return caches.m_share;
    }

private:
    SharedCaches() : m_share(curl_share_init()) {
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SharedCaches*>(user)->m_locks[data % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SharedCaches*>(user)->m_locks[data % kLocks].unlock();
    }
    static constexpr int kLocks = 16;
    CURLSH* m_share;
    std::mutex m_locks[kLocks];
};

// The thread's transfer handle inside a ConnectionScope: kept until the outermost scope ends, so
// its connections stay open for the next request. Outside a scope, and for a request made while
// the thread's handle is busy (from inside a callback), a handle of its own is used and released.
// Trivially destructible on purpose: the outermost scope releases the handle, and MinGW's
// thread-local destructors can run after the thread's storage is gone.
struct ThreadHandle {
    void release() {
        if (curl) curl_easy_cleanup(curl);
        curl = nullptr;
    }
    CURL* curl = nullptr;
    bool busy = false;
    int scopes = 0;
};

thread_local ThreadHandle t_handle;

class HandleLease {
public:
    HandleLease() {
        if (t_handle.scopes > 0 && !t_handle.busy) {
            m_shared = true;
            t_handle.busy = true;
            if (t_handle.curl)
                curl_easy_reset(t_handle.curl);
            else
                t_handle.curl = curl_easy_init();
            m_curl = t_handle.curl;
        } else {
            m_curl = curl_easy_init();
        }
    }
    ~HandleLease() {
        if (m_shared) {
            t_handle.busy = false;
        } else if (m_curl) {
            curl_easy_cleanup(m_curl);
        }
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;
    CURL* get() const { return m_curl; }

private:
    CURL* m_curl = nullptr;
    bool m_shared = false;
};

}  // namespace

TransferLimits transferLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void setTransferLimits(const TransferLimits& limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

namespace {
std::string& certificateAuthorities() {
    static std::string file;
    return file;
}
}  // namespace

void setCertificateAuthorities(const std::filesystem::path& pemFile) {
    std::lock_guard lock(g_limitsMutex);
    certificateAuthorities() = platform::pathText(pemFile);
}

ConnectionScope::ConnectionScope() { ++t_handle.scopes; }

ConnectionScope::~ConnectionScope() {
    if (--t_handle.scopes == 0 && !t_handle.busy) t_handle.release();
}

namespace {

// Inflates a gzip or deflate content coding as the body arrives, and knows whether the
// compressed stream reached its end.
class Inflater {
public:
    enum class Coding { Gzip, Deflate };
    explicit Inflater(Coding coding) : m_coding(coding) {
        // gzip: its own header; deflate: a zlib stream, or raw deflate from servers that send
        // that instead (decided by the first bytes).
        if (inflateInit2(&m_zs, coding == Coding::Gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
            throw TransportError("Cannot start decoding the answer");
    }
    ~Inflater() { inflateEnd(&m_zs); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes `size` wire bytes, handing each decoded piece to `out`.
    template <typename Out>
    void feed(const char* data, size_t size, Out&& out) {
        if (size == 0) return;
        if (m_ended) throw TransportError("The answer goes on after the end of its compressed data");
        if (m_first && m_coding == Coding::Deflate) {
            m_first = false;
            const auto b0 = static_cast<unsigned char>(data[0]);
            // A zlib header names deflate with a window of at most 32 KiB in its first byte.
            if ((b0 & 0x0F) != 8 || (b0 >> 4) > 7) {
                inflateEnd(&m_zs);
                m_zs = z_stream{};
                if (inflateInit2(&m_zs, -MAX_WBITS) != Z_OK) throw TransportError("Cannot start decoding the answer");
            }
        }
        m_first = false;
        m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_zs.avail_in = static_cast<uInt>(size);
        while (m_zs.avail_in > 0 && !m_ended) {
            m_zs.next_out = reinterpret_cast<Bytef*>(m_out);
            m_zs.avail_out = sizeof(m_out);
            const int rc = inflate(&m_zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_ended = true;
            } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && m_zs.avail_out > 0)) {
                throw TransportError("The answer's compressed data is damaged");
            }
            const size_t produced = sizeof(m_out) - m_zs.avail_out;
            if (produced) out(m_out, produced);
        }
        if (m_ended && m_zs.avail_in > 0)
            throw TransportError("The answer goes on after the end of its compressed data");
    }
    bool ended() const { return m_ended; }

private:
    Coding m_coding;
    z_stream m_zs{};
    bool m_first = true;
    bool m_ended = false;
    char m_out[256 * 1024];
};

struct Transfer {
    CURL* curl = nullptr;
    Sink* sink = nullptr;
    const Request* request = nullptr;
    Response* response = nullptr;
    std::exception_ptr failure;
    int64_t announced = -2;  // not yet known
    bool statusChecked = false;
    bool askedCompression = false;
    bool askedRange = false;
    // The answer's content codings, the last applied first: each decodes what the one before
    // it produced.
    std::vector<std::unique_ptr<Inflater>> inflaters;
    uint64_t wireBytes = 0;                                                             // body bytes as they arrived
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();  // or the start
    uint64_t bodyBytes = 0;                                                             // body bytes after decoding
    int64_t rangeLength = -1;                                                           // the span a 206 announced
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    long deadlineSeconds = 0;
    TransferLimits limits = transferLimits();
    const JobContext* context = nullptr;  // the work the transfer belongs to
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

// "bytes FIRST-LAST/TOTAL": the first byte and the span; false when the text is not that.
bool parseContentRange(const std::string& text, int64_t& first, int64_t& length) {
    const std::string t = trimControl(text);
    if (!startsWith(asciiLower(t), "bytes ")) return false;
    const auto dash = t.find('-', 6);
    const auto slash = t.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
    int64_t last = 0;
    if (!parseInt64(t.substr(6, dash - 6), first) || !parseInt64(t.substr(dash + 1, slash - dash - 1), last))
        return false;
    if (first < 0 || last < first) return false;
    length = last - first + 1;
    return true;
}

// The connection is up and the request not yet sent: the server's certificate gets the
// system's second look (see platform/ServerCertificate.h).
int onConnected(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    std::string problem = platform::checkServerCertificate(t->curl);
    if (problem.empty()) return CURL_PREREQFUNC_OK;
    t->failure = std::make_exception_ptr(TransportError(problem));
    return CURL_PREREQFUNC_ABORT;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (startsWith(line, "HTTP/")) {
        t->response->headers.clear();  // a new response (redirect, 100 Continue)
        t->announced = -2;
        t->statusChecked = false;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? std::string() : value.substr(b);
        t->response->headers.emplace_back(line.substr(0, colon), value);
    }
    return n;
}

// The final answer's status and headers, checked once before its body is taken.
void checkAnswer(Transfer* t) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (t->request->requireSuccess && !isSuccess(status)) throw HttpStatusError(status);
    t->response->status = status;
    if (status == 206) {
        // A part is only taken where a part was asked for, and only with its span announced.
        if (!t->askedRange) throw ContradictoryAnswer("The server sent part of a file that was asked for whole");
        int64_t first = 0;
        if (!parseContentRange(t->response->header("Content-Range"), first, t->rangeLength))
            throw ContradictoryAnswer("The server sent part of a file without saying which part");
    }
    // Content codings in the order they were applied, over every Content-Encoding header.
    std::vector<std::string> codings;
    for (const auto& [name, value] : t->response->headers) {
        if (!equalsIgnoreAsciiCase(name, "Content-Encoding")) continue;
        size_t start = 0;
        while (start <= value.size()) {
            const size_t comma = std::min(value.find(',', start), value.size());
            const std::string coding = asciiLower(trimControl(value.substr(start, comma - start)));
            if (!coding.empty() && coding != "identity") codings.push_back(coding);
            start = comma + 1;
        }
    }
    if (codings.size() > 3) throw TransportError("The server's answer is compressed too many times over");
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        if (!t->askedCompression)
            throw TransportError("The server compressed an answer that was asked for uncompressed");
        if (*it == "gzip" || *it == "x-gzip")
            t->inflaters.push_back(std::make_unique<Inflater>(Inflater::Coding::Gzip));
        else if (*it == "deflate")
            t->inflaters.push_back(std::make_unique<Inflater>(Inflater::Coding::Deflate));
        else
            throw TransportError("The server answered with the unknown content coding \"" + *it + "\"");
    }
    if (t->request->pace == Pace::File && t->request->deadlineSeconds == 0) {
        // The whole file has the stall rule's time plus what its length takes at the minimum rate.
        curl_off_t len = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
        const auto& l = t->limits;
        const int64_t seconds = len >= 0 ? l.stallSeconds + len / l.minimumFileRate : l.unannouncedFileDeadline;
        t->deadlineSeconds = static_cast<long>(std::min<int64_t>(seconds, INT32_MAX));
        t->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(t->deadlineSeconds);
    }
    t->statusChecked = true;
    if (t->request->onAnswer) t->request->onAnswer(*t->response);
}

void deliver(Transfer* t, const char* data, size_t size) {
    t->bodyBytes += size;
    if (t->rangeLength >= 0 && static_cast<int64_t>(t->bodyBytes) > t->rangeLength)
        throw ContradictoryAnswer("The server's part is longer than the " + std::to_string(t->rangeLength) +
                                  " bytes it announced");
    if (t->bodyBytes > t->request->maxBodyBytes)
        throw TransportError("The answer is larger than the " + std::to_string(t->request->maxBodyBytes) +
                             " bytes it may have");
    if (!t->inflaters.empty() && t->bodyBytes > kInflationAllowance + kMaxInflation * t->wireBytes)
        throw TransportError("The answer inflates far beyond its compressed size");
    if (t->sink) t->sink->write(data, size);
}

// Passes `size` bytes through the decoders from `level` on, then to the sink.
void decode(Transfer* t, size_t level, const char* data, size_t size) {
    if (level == t->inflaters.size()) return deliver(t, data, size);
    t->inflaters[level]->feed(data, size,
                              [t, level](const char* piece, size_t length) { decode(t, level + 1, piece, length); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        if (!t->statusChecked) checkAnswer(t);
        t->wireBytes += n;
        t->lastByte = std::chrono::steady_clock::now();
        decode(t, 0, data, n);
        if (t->request->onProgress) {
            if (t->announced == -2) {
                curl_off_t len = -1;
                curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
                t->announced = len < 0 ? -1 : static_cast<int64_t>(len);
            }
            curl_off_t received = 0;
            curl_easy_getinfo(t->curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
            t->request->onProgress(t->announced, static_cast<int64_t>(received));
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 0;  // aborts the transfer
    }
    return n;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    try {
        if (t->context->stopRequested()) {
            t->failure = std::make_exception_ptr(TransportError("The transfer was cancelled"));
            return 1;  // aborts the transfer
        }
        if (t->context->expired()) {
            t->failure = std::make_exception_ptr(
                TransportError("No answer within " + std::to_string(t->context->deadlineSeconds()) + " s"));
            return 1;
        }
        if (std::chrono::steady_clock::now() > t->deadline) {
            t->failure = std::make_exception_ptr(TransportError("The server did not send the whole answer within " +
                                                                std::to_string(t->deadlineSeconds) + " s"));
            return 1;
        }
        if (t->request->onQuiet)
            t->request->onQuiet(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t->lastByte));
    } catch (...) {
        t->failure = std::current_exception();
        return 1;
    }
    return 0;
}

bool hasHeader(const Headers& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& h) { return equalsIgnoreAsciiCase(h.first, name); });
}

}  // namespace

std::string Response::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (equalsIgnoreAsciiCase(k, name)) return v;
    }
    return {};
}

FileSink::FileSink(const std::filesystem::path& path, Mode mode) : m_path(path), m_buffer(new char[kFileBufferBytes]) {
    m_file = platform::openStdioFile(path, mode == Mode::Append ? "ab" : "wb");
    if (!m_file) throw IoError("Cannot create file \"" + platform::pathText(path) + "\": " + std::strerror(errno));
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, kFileBufferBytes);
}

uint64_t FileSink::budgetFor(uint64_t free, uint64_t written) {
    // The reserve grows with the body: the largest b with free - b >= reserveFor(written + b)
    // (both sides fall as b grows, so a halving search finds it).
    uint64_t low = 0, high = free;
    while (low < high) {
        const uint64_t mid = low + (high - low + 1) / 2;
        if (free - mid >= reserveFor(written + mid))
            low = mid;
        else
            high = mid - 1;
    }
    return free >= reserveFor(written) ? low : 0;
}

void FileSink::claimSpace(size_t size) {
    m_written += size;
    if (size <= m_budget) {
        m_budget -= size;
        return;
    }
    // Asked again only when the last answer is used up: other programs may free or take space.
    // What the buffer holds takes its room first, so the free space measured is the disk's.
    std::fflush(m_file);
    const std::filesystem::path folder = m_path.has_parent_path() ? m_path.parent_path() : std::filesystem::path(".");
    const uint64_t free = platform::freeDiskSpace(folder);
    m_budget = budgetFor(free, m_written - size);
    if (size > m_budget)
        throw DiskSpaceError("Not enough free disk space to write \"" + platform::pathText(m_path.filename()) + "\"");
    m_budget -= size;
}

FileSink::~FileSink() {
    if (m_file) std::fclose(m_file);
}

void FileSink::write(const char* data, size_t size) {
    if (!m_file) throw IoError("File \"" + platform::pathText(m_path) + "\" is closed");
    claimSpace(size);
    if (std::fwrite(data, 1, size, m_file) != size)
        throw IoError("Cannot write file \"" + platform::pathText(m_path) + "\": " + std::strerror(errno));
}

void FileSink::close() {
    if (!m_file) return;
    const bool flushed = std::fflush(m_file) == 0;
    const int err = errno;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!flushed || !closed)
        throw IoError("Cannot write file \"" + platform::pathText(m_path) +
                      "\": " + std::strerror(flushed ? errno : err));
}

namespace {

// The request's headers as curl takes them, with the codings asked for and no 100-continue.
curl_slist* requestHeaders(const Request& request, Transfer& t) {
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // Compressed answers are decoded here rather than by curl, which would take a cut stream or
    // a bomb for a whole answer.
    if (request.acceptCompression) {
        t.askedCompression = true;
        if (!hasHeader(request.headers, "Accept-Encoding"))
            headers = curl_slist_append(headers, "Accept-Encoding: gzip, deflate");
    } else {
        t.askedCompression = hasHeader(request.headers, "Accept-Encoding");
    }
    return curl_slist_append(headers, "Expect:");  // bodies go out at once, no 100-continue round trip
}

// The transport rules every request follows, and the transfer's callbacks.
void configureTransport(CURL* curl, const Request& request, Transfer& t, curl_slist* headers, char* errbuf) {
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_SHARE, SharedCaches::get());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Addresses come from the server and the configuration: web addresses only, no local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https address stays https: a redirect never takes it to plain http.
    const bool secure = asciiLower(request.url.substr(0, 8)) == "https://";
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    {
        std::lock_guard lock(g_limitsMutex);
        if (!certificateAuthorities().empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, certificateAuthorities().c_str());
    }
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.pace == Pace::File ? t.limits.minimumFileRate : 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, t.limits.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Called about once a second: the work's stop and deadlines.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
}

void setMethodAndBody(CURL* curl, const Request& request) {
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body || request.method == "POST") {
        const size_t size = request.body ? request.body->size() : 0;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }
}

// A transfer that curl ended with an error: the callback's own failure, or curl's.
void raiseTransportFailure(CURLcode rc, const Request& request, const Transfer& t, const char* errbuf) {
    if (t.failure) std::rethrow_exception(t.failure);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        throw TransportError(request.pace == Pace::File
                                 ? "The transfer stalled: less than " + std::to_string(t.limits.minimumFileRate) +
                                       " bytes per second for " + std::to_string(t.limits.stallSeconds) + " s"
                                 : "The server sent nothing for " + std::to_string(t.limits.stallSeconds) + " s");
    }
    if (rc != CURLE_OK) throw TransportError(errbuf[0] ? errbuf : curl_easy_strerror(rc));
}

// Complete means complete: curl holds the wire bytes to Content-Length; the decoder and the span
// of a part are checked here.
void checkComplete(const Transfer& t) {
    for (const auto& inflater : t.inflaters)
        if (!inflater->ended()) throw TransportError("The answer ended before its compressed data was complete");
    if (t.rangeLength >= 0 && static_cast<int64_t>(t.bodyBytes) != t.rangeLength)
        throw ContradictoryAnswer("The server's part holds " + std::to_string(t.bodyBytes) +
                                  " bytes where it announced " + std::to_string(t.rangeLength));
}

}  // namespace

Response perform(const Request& request, Sink* sink, const JobContext& context) {
    globalInit();
    HandleLease lease;
    CURL* curl = lease.get();
    if (!curl) throw TransportError("Cannot start an HTTP transfer");
    Response response;
    Transfer t;
    t.curl = curl;
    t.sink = sink;
    t.request = &request;
    t.response = &response;
    t.context = &context;
    t.askedRange = hasHeader(request.headers, "Range");
    if (request.pace == Pace::SmallAnswer || request.deadlineSeconds > 0) {
        t.deadlineSeconds = request.deadlineSeconds > 0 ? request.deadlineSeconds : t.limits.smallAnswerDeadline;
        t.deadline = t.started + std::chrono::seconds(t.deadlineSeconds);
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = requestHeaders(request, t);
    configureTransport(curl, request, t, headers, errbuf);
    setMethodAndBody(curl, request);

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The handle stays with the thread (and its connection stays open); only the request's own
    // pieces are released.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    raiseTransportFailure(rc, request, t, errbuf);
    if (request.requireSuccess && !isSuccess(response.status)) throw HttpStatusError(response.status);
    // An answer without a body reaches its checks and the hook here.
    if (!t.statusChecked) checkAnswer(&t);
    checkComplete(t);
    return response;
}

void MemorySink::write(const char* data, size_t size) {
    if (size > m_limit - m_data.size())
        throw TransportError("The answer is larger than " + std::to_string(m_limit / (1024 * 1024)) + " MiB");
    m_data.append(data, size);
}

std::string addressOfPath(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else if (c == '/' || c == '\\') {
            out += '/';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

Response fetch(const Request& request, std::string& body, const JobContext& context) {
    MemorySink sink(kMaxInMemoryBody);
    Response r = perform(request, &sink, context);
    body = sink.take();
    return r;
}

}  // namespace vorn::net
