#pragma once
// The one HTTP(S) client of the launcher, over libcurl. Every transfer goes through Perform: API
// calls, the update list, update files, pictures and data packages. The body goes into a sink as
// it arrives, so a download never has to fit in memory.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Error.h"
#include "common/JobContext.h"

namespace vorn::net {

// An answer that contradicts itself or the request (a part nobody asked for, a part of another
// length than it announced): whatever it brought is worthless.
class ContradictoryAnswer : public TransportError {
public:
    using TransportError::TransportError;
};

// Receives the body as it arrives. Write raises to abort the transfer.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const char* data, size_t size) = 0;
};

// Keeps the body in memory, up to a limit: a larger body aborts the transfer with
// TransportError.
class MemorySink : public Sink {
public:
    explicit MemorySink(size_t limit = SIZE_MAX) : m_limit(limit) {}
    void write(const char* data, size_t size) override;
    const std::string& data() const { return m_data; }
    std::string take() { return std::move(m_data); }

private:
    size_t m_limit;
    std::string m_data;
};

// Writes into a file through a large buffer. The file is created (truncated, or with Append kept
// and written at its end) by the constructor, which raises IoError when it cannot be. A body
// that would leave too little free on the file's disk is refused with IoError before it fills the
// disk: the reserve grows with the body, from kMinimumReserve to kDiskReserve (a small update
// still arrives on a nearly full disk; a large one leaves the system its room).
class FileSink : public Sink {
public:
    enum class Mode { Truncate, Append };
    explicit FileSink(const std::filesystem::path& path, Mode mode = Mode::Truncate);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write(const char* data, size_t size) override;
    // Flushes and closes; raises IoError when the data could not be written.
    void close();

    // What a download must leave free on the disk it writes to, at most and at least.
    static constexpr uint64_t kDiskReserve = 16 * 1024 * 1024;
    static constexpr uint64_t kMinimumReserve = 1024 * 1024;
    // The reserve for a body of `bytes`.
    static uint64_t reserveFor(uint64_t bytes) { return std::min(kDiskReserve, std::max(kMinimumReserve, bytes)); }
    // How many more bytes a body of `written` bytes may write on a disk with `free` bytes free, so
    // that the disk keeps the reserve of the whole body then.
    static uint64_t budgetFor(uint64_t free, uint64_t written);

private:
    void claimSpace(size_t size);
    std::filesystem::path m_path;
    uint64_t m_budget = 0;   // bytes that may still be written before the free space is asked again
    uint64_t m_written = 0;  // bytes written so far
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;  // the file's buffer; pieces at least as large go straight through
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response;

// How long a request may take. Every request has a total deadline and a stall rule:
// - SmallAnswer (API answers, lists, pictures): the whole answer within smallAnswerDeadline,
//   and no stretch of stallSeconds in which nothing arrives;
// - File (updates, packages, downloads into files): at least minimumFileRate bytes per second
//   over every stallSeconds, and the whole body within stallSeconds plus the time the
//   announced length takes at that rate (unannouncedFileDeadline when none is announced).
enum class Pace { SmallAnswer, File };
struct TransferLimits {
    long smallAnswerDeadline = 60;  // seconds
    long stallSeconds = 60;
    long minimumFileRate = 1024;                 // bytes per second
    long unannouncedFileDeadline = 6 * 60 * 60;  // seconds
};
// The limits every transfer of the process follows (tests shorten them).
TransferLimits transferLimits();
void setTransferLimits(const TransferLimits& limits);
// The certificate authorities (a PEM file) every transfer of the process trusts instead of the
// system's; empty: the system's (tests trust their own loopback server this way).
void setCertificateAuthorities(const std::filesystem::path& pemFile);

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;                  // sent in this order
    std::optional<std::string> body;  // sent when set (also when empty)
    bool followRedirects = false;
    // When set, a final answer outside 2xx raises HttpStatusError before any of its body reaches
    // the sink: an error page is never taken for the content.
    bool requireSuccess = false;
    // gzip and deflate answers are asked for ("Accept-Encoding: gzip, deflate" unless the
    // headers name their own) and decoded; off for byte ranges, which must count the file's own
    // bytes. A compressed answer is complete only when its compressed stream ended, and it may
    // not inflate beyond kMaxInflation times its bytes on the wire (plus kInflationAllowance).
    bool acceptCompression = true;
    Pace pace = Pace::SmallAnswer;
    // A total deadline of its own, shorter than the pace's (0: the pace's).
    long deadlineSeconds = 0;
    // The most body bytes (after decoding) the answer may bring; more fails the transfer.
    uint64_t maxBodyBytes = UINT64_MAX;
    // Called as data arrives: the announced length of the body on the wire (-1 when the server
    // announced none) and the bytes received so far.
    std::function<void(int64_t announced, int64_t received)> onProgress;
    // Called about once a second while the transfer goes, with how long no body byte has come.
    std::function<void(std::chrono::milliseconds quiet)> onQuiet;
    // Called once with the final answer's status and headers, before its first body byte reaches
    // the sink (after the requireSuccess check). Raising aborts the transfer with that error.
    std::function<void(const Response&)> onAnswer;
};

struct Response {
    long status = 0;
    Headers headers;  // of the final response
    // The first header of that name, compared without regard to case; empty when absent.
    std::string header(const std::string& name) const;
};

// The user agent of downloads and pictures.
extern const char* const kBrowserUserAgent;

// Sends the request and streams the body into `sink` (discarded when null). Every HTTP status is
// returned, never raised. Transport failures (connection, name resolution, TLS, a stalled, late
// or broken transfer) and sink failures raise TransportError / the sink's error.
//
// An answer counts only when it is complete: its body has the length the server announced
// (Content-Length, or the span of a Content-Range), a compressed body's stream reached its end,
// and a 206 answers a request that asked for a range (a "Range" header) at the place it asked.
//
// Fixed transport rules: only http and https addresses; gzip and deflate answers are decoded;
// certificates and host names are verified and TLS 1.2 is the oldest protocol allowed; HTTP/2 is
// used where an https server offers it; the connection attempt gives up after 15 s; deadlines
// and stalls follow the request's Pace; the system's proxy settings (http_proxy, https_proxy,
// no_proxy) apply.
//
// The work's context bounds the transfer: a stop its owner asks for, or its deadline, ends it
// (checked about once a second and whenever data arrives) with TransportError.
//
// Inside a ConnectionScope, consecutive requests of the thread to the same server reuse one
// connection; outside one, each request has its own. Name lookups and TLS sessions are shared by
// every request of the process.
Response perform(const Request& request, Sink* sink = nullptr, const JobContext& context = {});

// While an object of this class lives, the requests of its thread keep their connections open
// for the next request (a run of many downloads from one server pays for one connection). The
// connections close when the outermost scope of the thread ends.
class ConnectionScope {
public:
    ConnectionScope();
    ~ConnectionScope();
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;
};

// The most a body read into memory may hold (lists, JSON answers, configuration, pictures).
constexpr size_t kMaxInMemoryBody = 8 * 1024 * 1024;

// A compressed answer may inflate to kInflationAllowance plus kMaxInflation times the bytes
// that arrived: generous for text, far below what a decompression bomb needs.
constexpr uint64_t kMaxInflation = 32;
constexpr uint64_t kInflationAllowance = 64 * 1024 * 1024;

// The address of `path` below a base address: every byte outside the unreserved characters
// percent-encoded, "/" and "\" kept as "/" separators.
std::string addressOfPath(const std::string& path);

// Convenience: the whole body in memory; a body over kMaxInMemoryBody raises TransportError.
Response fetch(const Request& request, std::string& body, const JobContext& context = {});

}  // namespace vorn::net
