#include "net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "common/Error.h"
#include "common/Text.h"

namespace vorn::net {

const char* const kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/123.0.0.0 "
    "Safari/537.36";

namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kStallSeconds = 60;
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr size_t kFileBufferBytes = 1024 * 1024;
// Pieces at least this large skip the buffer and go straight to the file.
constexpr size_t kDirectWriteBytes = 128 * 1024;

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
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<SharedCaches*>(user)->m_locks[data % kLocks].unlock(); }
    static constexpr int kLocks = 16;
    CURLSH* m_share;
    std::mutex m_locks[kLocks];
};

// The thread's transfer handle inside a ConnectionScope: kept until the outermost scope ends, so
// its connections stay open for the next request. Outside a scope, and for a request made while
// the thread's handle is busy (from inside a callback), a handle of its own is used and released.
struct ThreadHandle {
    ~ThreadHandle() { release(); }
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
            if (t_handle.curl) curl_easy_reset(t_handle.curl);
            else t_handle.curl = curl_easy_init();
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

ConnectionScope::ConnectionScope() { ++t_handle.scopes; }

ConnectionScope::~ConnectionScope() {
    if (--t_handle.scopes == 0 && !t_handle.busy) t_handle.release();
}

namespace {

struct Transfer {
    CURL* curl = nullptr;
    Sink* sink = nullptr;
    const Request* request = nullptr;
    Response* response = nullptr;
    std::exception_ptr failure;
    int64_t announced = -2;  // not yet known
    bool statusChecked = false;
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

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

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        if (!t->statusChecked) {
            long status = 0;
            curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
            if (t->request->requireSuccess && !isSuccess(status)) throw HttpStatusError(status);
            t->statusChecked = true;
            t->response->status = status;
            if (t->request->onAnswer) t->request->onAnswer(*t->response);
        }
        if (t->sink) t->sink->write(data, n);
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
        if (t->request->isCancelled && t->request->isCancelled()) {
            t->failure = std::make_exception_ptr(TransportError("The transfer was cancelled"));
            return 1;  // aborts the transfer
        }
    } catch (...) {
        t->failure = std::current_exception();
        return 1;
    }
    return 0;
}

}  // namespace

std::string Response::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (equalsIgnoreAsciiCase(k, name)) return v;
    }
    return {};
}

FileSink::FileSink(const std::filesystem::path& path, Mode mode) : m_path(path), m_buffer(new char[kFileBufferBytes]) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC), 0644);
    if (m_fd < 0) throw IoError("Cannot create file \"" + path.string() + "\": " + std::strerror(errno));
}

FileSink::~FileSink() {
    if (m_fd >= 0) {
        try {
            flush();
        } catch (...) {
        }
        ::close(m_fd);
    }
}

void FileSink::flush() {
    size_t done = 0;
    while (done < m_used) {
        ssize_t w = ::write(m_fd, m_buffer.get() + done, m_used - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            m_used = 0;
            throw IoError("Cannot write file \"" + m_path.string() + "\": " + std::strerror(errno));
        }
        done += static_cast<size_t>(w);
    }
    m_used = 0;
}

void FileSink::write(const char* data, size_t size) {
    if (m_fd < 0) throw IoError("File \"" + m_path.string() + "\" is closed");
    if (m_used + size > kFileBufferBytes || size >= kDirectWriteBytes) flush();
    if (size >= kDirectWriteBytes) {
        size_t done = 0;
        while (done < size) {
            ssize_t w = ::write(m_fd, data + done, size - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                throw IoError("Cannot write file \"" + m_path.string() + "\": " + std::strerror(errno));
            }
            done += static_cast<size_t>(w);
        }
        return;
    }
    std::memcpy(m_buffer.get() + m_used, data, size);
    m_used += size;
}

void FileSink::close() {
    if (m_fd < 0) return;
    std::exception_ptr failure;
    try {
        flush();
    } catch (...) {
        failure = std::current_exception();
    }
    const int rc = ::close(m_fd);
    m_fd = -1;
    if (failure) std::rethrow_exception(failure);
    if (rc != 0) throw IoError("Cannot write file \"" + m_path.string() + "\": " + std::strerror(errno));
}

Response perform(const Request& request, Sink* sink) {
    globalInit();
    HandleLease lease;
    CURL* curl = lease.get();
    if (!curl) throw TransportError("Cannot start an HTTP transfer");
    Response response;
    Transfer t{curl, sink, &request, &response, nullptr, -2, false};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    headers = curl_slist_append(headers, "Expect:");  // bodies go out at once, no 100-continue round trip

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_SHARE, SharedCaches::get());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.acceptCompression) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Addresses come from the server and the configuration: web addresses only, no local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    if (request.isCancelled) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    }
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

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The handle stays with the thread (and its connection stays open); only the request's own
    // pieces are released.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (t.failure) std::rethrow_exception(t.failure);
    if (rc != CURLE_OK) {
        std::string message = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        throw TransportError(message);
    }
    if (request.requireSuccess && !isSuccess(response.status)) throw HttpStatusError(response.status);
    // An answer without a body reaches the hook here.
    if (!t.statusChecked && request.onAnswer) request.onAnswer(response);
    return response;
}

void MemorySink::write(const char* data, size_t size) {
    if (size > m_limit - m_data.size())
        throw TransportError("The answer is larger than " + std::to_string(m_limit / (1024 * 1024)) + " MiB");
    m_data.append(data, size);
}

Response fetch(const Request& request, std::string& body) {
    MemorySink sink(kMaxInMemoryBody);
    Response r = perform(request, &sink);
    body = sink.take();
    return r;
}

}  // namespace vorn::net
