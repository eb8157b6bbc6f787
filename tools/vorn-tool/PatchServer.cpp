// vorn-tool serve: a reference patch server answering every request of the launcher from the
// files of a site folder (layout in docs/operators.md).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "AdminEndpoint.h"
#include "CommandLine.h"
#include "SiteRoutes.h"
#include "common/Error.h"
#include "common/Json.h"
#include "common/Text.h"
#include "net/HttpClient.h"
#include "platform/BaseNameFiles.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TcpStream.h"
#include "store/EncipheredFile.h"
#include "store/Fingerprint.h"

namespace vorn::tool {

namespace fs = std::filesystem;

namespace {

httplib::Server* g_server = nullptr;
httplib::Server* g_admin = nullptr;

void stopServers() {
    if (g_admin) g_admin->stop();
    if (g_server) g_server->stop();
}
std::mutex g_logMutex;

void log(const std::string& line) {
    std::lock_guard lock(g_logMutex);
    std::cout << line << std::endl;
}

class Site {
public:
    explicit Site(fs::path root) : m_root(std::move(root)) {}

    // The file below the site for a relative name ("/" between folders), or nothing when the
    // name is not a plain path down the site: a step that is empty, "." or "..", one with "\",
    // ":" or a NUL (what an encoded separator or terminator decodes to), or a file that is no
    // regular file or lies outside the site once links are followed.
    std::optional<fs::path> file(const std::string& relative) const {
        if (relative.empty() || relative.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
            return std::nullopt;
        fs::path rel;
        size_t at = 0;
        while (at <= relative.size()) {
            const size_t slash = std::min(relative.find('/', at), relative.size());
            const std::string step = relative.substr(at, slash - at);
            if (step.empty() || step == "." || step == "..") return std::nullopt;
            rel /= platform::pathFromText(step);
            at = slash + 1;
        }
        const fs::path p = m_root / rel;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return std::nullopt;
        const fs::path real = fs::weakly_canonical(p, ec);
        const fs::path root = fs::weakly_canonical(m_root, ec);
        const fs::path inside = real.lexically_relative(root);
        if (ec || inside.empty() || *inside.begin() == "..") return std::nullopt;
        return p;
    }
    std::optional<std::string> text(const std::string& relative) const {
        auto p = file(relative);
        if (!p) return std::nullopt;
        return platform::readFileBytes(*p);
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

void notFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
}

// Bytes per second that each file transfer may send (`--rate`); 0 sends as fast as possible.
std::atomic<long> g_rateBytesPerSecond{0};

// A moment as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string httpDate(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(moment - day));
    char text[40];
    std::snprintf(text, sizeof(text), "%s, %02u %s %04d %02ld:%02ld:%02lld GMT", kDays[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<long>(time.hours().count()),
                  static_cast<long>(time.minutes().count()), static_cast<long long>(time.seconds().count()));
    return text;
}

// What tells one version of a file from the next: an ETag made of its size and modification time,
// and the modification time as Last-Modified. A client continuing a download sends one of them
// back in If-Range.
struct FileVersion {
    std::string etag, lastModified;
};

FileVersion versionOf(const fs::path& path, uint64_t size) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return {};
    const auto since = written.time_since_epoch();
    char etag[64];
    std::snprintf(etag, sizeof(etag), "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()));
    const auto moment =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
    return {etag, httpDate(moment)};
}

// A range request whose If-Range names another version of the file is answered with the whole
// file (RFC 9110, 13.1.5): the client's part belongs to the old one.
void dropRangesOfAnotherVersion(const httplib::Request& req, const FileVersion& version) {
    if (req.ranges.empty() || !req.has_header("If-Range")) return;
    const std::string asked = req.get_header_value("If-Range");
    const bool same = asked.starts_with("\"") ? !version.etag.empty() && asked == version.etag
                                              : !version.lastModified.empty() && asked == version.lastModified;
    // The library parsed the ranges into the request it owns and hands it on as const; it is no
    // const object, and the ranges are read only when the answer is written.
    if (!same) const_cast<httplib::Request&>(req).ranges.clear();
}

// True when every range asked for lies (at least partly) within a file of `size` bytes; the
// library would answer a range past the end with a broken 206.
bool rangesWithin(const httplib::Ranges& ranges, uint64_t size) {
    return std::all_of(ranges.begin(), ranges.end(), [size](const auto& range) {
        const auto [first, last] = range;
        if (first < 0) return last > 0 && size > 0;  // the last `last` bytes
        return static_cast<uint64_t>(first) < size && (last < 0 || last >= first);
    });
}

// Streams a file from disk in pieces (never the whole file in memory); range requests are
// answered from the same provider.
void streamFile(const fs::path& path, const httplib::Request& req, httplib::Response& res, const std::string& type) {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    std::FILE* opened = ec ? nullptr : platform::openStdioFile(path, "rb");
    if (!opened) return notFound(res);
    auto file = std::shared_ptr<std::FILE>(opened, [](std::FILE* f) { std::fclose(f); });
    const FileVersion version = versionOf(path, size);
    if (!version.etag.empty()) res.set_header("ETag", version.etag);
    if (!version.lastModified.empty()) res.set_header("Last-Modified", version.lastModified);
    dropRangesOfAnotherVersion(req, version);
    if (!req.ranges.empty() && !rangesWithin(req.ranges, size)) {
        const_cast<httplib::Request&>(req).ranges.clear();  // see dropRangesOfAnotherVersion
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (size == 0) {
        res.set_content("", type);
        return;
    }
    constexpr size_t kPiece = 256 * 1024;
    auto buffer = std::make_shared<std::vector<char>>(static_cast<size_t>(std::min<uint64_t>(size, kPiece)));
    // The provider of one answer is called in turn, never at once: one position serves it.
    res.set_content_provider(
        static_cast<size_t>(size), type, [file, buffer](size_t offset, size_t length, httplib::DataSink& sink) {
            const long rate = g_rateBytesPerSecond.load();
            // A limited rate sends small pieces, each after the pause its size takes at that rate.
            const size_t want =
                std::min({length, buffer->size(), rate > 0 ? static_cast<size_t>(std::max(1L, rate / 10)) : length});
            if (!platform::seekStdioFile(file.get(), offset)) return false;
            const size_t n = std::fread(buffer->data(), 1, want, file.get());
            if (n == 0) return false;  // the file shrank: end the transfer as broken
            if (rate > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(n) * 1000000LL / rate));
            return sink.write(buffer->data(), n);
        });
}

// The content type of a news page's file, by its extension.
std::string pageContentType(const std::string& name) {
    const std::string ext = asciiLower(platform::extensionAsWritten(name));
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".webp") return "image/webp";
    return "application/octet-stream";
}

void serveFile(const Site& site, const std::string& relative, const httplib::Request& req, httplib::Response& res,
               const std::string& type) {
    auto path = site.file(relative);
    if (!path) return notFound(res);
    streamFile(*path, req, res, type);
}

// The token the site requires for /lasthash and /sandbox, if any.
bool tokenAccepted(const Site& site, const httplib::Request& req) {
    auto expected = site.text("token.txt");
    if (!expected) return true;
    auto body = tryParseJson(req.body);
    return body && body->is_object() && body->contains("token") &&
           jsonValueText((*body)["token"]) == trimControl(*expected);
}

// Answers {"MEMBER": the file's text} to a request that carries the site's token.
void serveTokenMember(const Site& site, const httplib::Request& req, httplib::Response& res, const std::string& file,
                      const std::string& member) {
    auto text = site.text(file);
    if (!text) return notFound(res);
    if (!tokenAccepted(site, req)) {
        res.status = 403;
        return;
    }
    Json body = Json::object();
    body[member] = trimControl(*text);
    res.set_content(jsonCompact(body), "application/json");
}

void routes(httplib::Server& http, const Site& site) {
    for (const StaticRoute& r : kStaticRoutes)
        http.Get(r.route, [&site, r](const auto& req, auto& res) { serveFile(site, r.file, req, res, r.type); });
    for (const char* folder : kStaticFolders) {
        const std::string name = folder;
        http.Get("/" + name + "/(.+)", [&site, name](const httplib::Request& req, auto& res) {
            serveFile(site, name + "/" + req.matches[1].str(), req, res, "application/octet-stream");
        });
    }
    http.Post("/get-archives",
              [&](const auto& req, auto& res) { serveFile(site, "archives.json", req, res, "application/json"); });
    // The operator's news page and what it shows (the launcher's "URL_NEWS" may point here).
    http.Get(R"(/news/(.+))", [&](const httplib::Request& req, auto& res) {
        const std::string name = req.matches[1];
        serveFile(site, "news/" + name, req, res, pageContentType(name));
    });

    http.Post("/get-config-json", [&](const httplib::Request& req, httplib::Response& res) {
        auto file = site.file("config.json");
        if (!file) return notFound(res);
        if (req.get_header_value("lasthashconfig") == store::fileFingerprint(*file)) {
            res.status = 304;
            return;
        }
        Json body = Json::object();
        body["lasthashconfig"] = trimControl(platform::readFileBytes(*file));
        res.status = 202;
        res.set_content(jsonCompact(body), "application/json");
    });
    http.Post("/lasthash", [&](const httplib::Request& req, httplib::Response& res) {
        serveTokenMember(site, req, res, "lasthash.txt", "LastHash");
    });
    http.Post("/sandbox", [&](const httplib::Request& req, httplib::Response& res) {
        serveTokenMember(site, req, res, "vorn.sandbox", "sandbox");
    });
    http.Get(R"(/live/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        auto live = site.text("live.txt");
        const std::string channel = req.matches[1];
        if (live) {
            std::istringstream lines(*live);
            std::string line;
            while (std::getline(lines, line)) {
                if (trimControl(line) == channel) {
                    res.set_content("live", "text/plain");
                    return;
                }
            }
        }
        notFound(res);
    });
    http.Get("/get-image", [&](const httplib::Request& req, httplib::Response& res) {
        const auto picture = offeredBackground(site.root());
        if (!picture) return notFound(res);
        res.set_header("Imagem", platform::pathText(picture->filename()));
        streamFile(*picture, req, res, "application/octet-stream");
    });
    const auto serveRelease = [&](const std::string& system) {
        return [&site, system](const httplib::Request& req, httplib::Response& res) {
            const auto release = offeredRelease(site.root(), system);
            if (!release) return notFound(res);
            res.set_header("filename", platform::pathText(release->filename()));
            streamFile(*release, req, res, "application/zip");
        };
    };
    http.Get("/get-new-version", serveRelease(""));
    // A site of launchers of both systems: each system's own version and release.
    for (const char* system : kReleaseSystems) {
        http.Get(std::string("/get-new-version/") + system, serveRelease(system));
        http.Get(std::string("/config/version/") + system,
                 [&site, system = std::string(system)](const httplib::Request& req, httplib::Response& res) {
                     const fs::path file = versionFile(site.root(), system);
                     if (!platform::fileExists(file)) return notFound(res);
                     streamFile(file, req, res, "application/json");
                 });
    }
    http.Post("/send-log", [](const httplib::Request& req, httplib::Response& res) {
        log("  received a launcher log of " + std::to_string(req.body.size()) + " bytes");
        res.set_content("ok", "text/plain");
    });
}

}  // namespace

namespace {

constexpr const char* kAdminSecretFile = ".admin-secret";

// 32 random bytes as 64 hex digits.
std::string randomSecret() {
    unsigned char bytes[32];
    platform::randomBytes(bytes, sizeof(bytes));
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

struct ServeOptions {
    fs::path site;
    int port = 8080;
    std::string host = "0.0.0.0";
    int delayMs = 0;
    std::optional<int> channelPort, adminPort;
};

ServeOptions parseServeOptions(const Args& args) {
    ServeOptions o;
    CommandLine line;
    std::string site, port, channelPort, adminPort;
    long rateKiB = 0;
    line.app().add_option("SITE", site)->required();
    line.app().add_option("--port", port);
    line.app().add_option("--host", o.host);
    line.app().add_option("--delay-ms", o.delayMs)->check(CLI::NonNegativeNumber);
    line.app().add_option("--rate", rateKiB, "KiB per second of each file transfer")->check(CLI::NonNegativeNumber);
    line.app().add_option("--channel-port", channelPort);
    line.app().add_option("--admin-port", adminPort)->needs("--channel-port");
    line.parse(args);
    if (!port.empty()) o.port = parseListenPort(port);
    if (!channelPort.empty()) o.channelPort = parseListenPort(channelPort);
    if (!adminPort.empty()) o.adminPort = parseListenPort(adminPort);
    g_rateBytesPerSecond = rateKiB * 1024;
    o.site = fs::absolute(platform::pathFromText(site));
    if (!fs::is_directory(o.site)) throw Error("The site folder \"" + platform::pathText(o.site) + "\" does not exist");
    return o;
}

// Readies every socket `server` listens on (see configureListeningSocket); `listening` receives
// the socket, so that its queue can be widened once the library listens on it.
void configureSockets(httplib::Server& server, std::shared_ptr<std::intptr_t> listening) {
    server.set_socket_options([listening](socket_t sock) {
        *listening = static_cast<std::intptr_t>(sock);
        platform::configureListeningSocket(static_cast<std::intptr_t>(sock));
    });
}

// Binds `server` to host:port (0: a port the system picks); the port it listens on. The library
// listens with a queue of 5 waiting connections, too short for launchers that start together:
// the queue is widened to the system's largest.
int bindServer(httplib::Server& server, const std::string& host, int port) {
    auto listening = std::make_shared<std::intptr_t>(-1);
    configureSockets(server, listening);
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        const std::string reason = platform::listenFailure(host, port);
        throw Error("Cannot listen on " + host + ":" + std::to_string(port) + (reason.empty() ? "" : ": " + reason));
    }
    if (*listening != -1) platform::widenListenQueue(*listening);
    return bound;
}

// A request method that carries a body.
bool carriesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

// The library's pool has a fixed number of threads, and a kept-alive connection holds its thread
// between requests: with more launchers than threads the rest waited for a keep-alive to time
// out (5 s). This pool grows by a thread whenever a connection finds none idle (up to kMost), and
// joins them all when the server stops.
class GrowingPool : public httplib::TaskQueue {
public:
    static constexpr size_t kMost = 1024;
    ~GrowingPool() override { shutdown(); }
    void enqueue(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;  // the server is stopping: no new connection is served
        m_tasks.push_back(std::move(task));
        if (m_idle == 0 && m_threads.size() < kMost) m_threads.emplace_back([this] { work(); });
        m_wake.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return;
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                ++m_idle;
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                --m_idle;
                if (m_tasks.empty()) return;  // stopping, nothing left
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;  // guarded by m_mutex until shutdown
    size_t m_idle = 0;
    bool m_stopping = false;
};

// The site's HTTP answers, logged, slowed by `delayMs` when asked, bound to its address; the port
// it listens on.
int configureHttp(httplib::Server& http, const Site& site, const ServeOptions& o) {
    routes(http, site);
    http.set_pre_routing_handler([delayMs = o.delayMs](const httplib::Request& req, httplib::Response& res) {
        // A body without a length or chunks ends only when the client closes: the library would
        // wait for that. Such a request is answered at once (411) and its connection closed.
        if (carriesBody(req.method) && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
            res.status = 411;
            res.set_header("Connection", "close");
            res.set_content("a request body needs its Content-Length", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        log(req.method + " " + req.path + " " + std::to_string(res.status));
    });
    // Answers go out at once (TCP_NODELAY, set on the listening socket by bindServer): without it
    // every answer on a kept-alive connection waits for the client's delayed acknowledgement
    // (about 40 ms). Accepted connections inherit the option from the listening socket.
    // A launcher fetches its updates one after another over one connection: keep it open for
    // them all (the library's default closes it after 5 requests).
    http.set_keep_alive_max_count(100000);
    http.new_task_queue = [] { return new GrowingPool(); };
    return bindServer(http, o.host, o.port);
}

// The admin endpoint's secret: SITE/.admin-secret, made at the first serve that runs the endpoint
// (readable by its owner only; no route serves it). `made` tells whether this serve made it.
std::string adminSecret(const Site& site, bool& made) {
    const fs::path file = site.root() / kAdminSecretFile;
    made = false;
    if (platform::fileExists(file)) {
        // A secret other users of the machine can read is no secret: refused, not used.
        if (platform::isReadableByOthers(file)) throw Error(adminSecretExposed(site.root()));
        const std::string secret = trimControl(platform::readFileBytes(file));
        if (secret.size() >= 32) return secret;
    }
    const std::string secret = randomSecret();
    platform::writePrivateFileAtomic(file, secret + "\n");
    made = true;
    return secret;
}

// The admin endpoint of the command service, on loopback only; the port it listens on.
// `madeSecret`: the secret this serve made, to be shown once (empty when it existed).
int configureAdmin(httplib::Server& admin, const Site& site,
                   const std::shared_ptr<channel::LineChannelServer>& commands, int port, std::string& madeSecret) {
    bool made = false;
    const std::string secret = adminSecret(site, made);
    if (made) madeSecret = secret;
    adminRoutes(admin, commands, secret);
    admin.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        log("admin: " + req.method + " " + req.path + " " + std::to_string(res.status));
    });
    return bindServer(admin, "127.0.0.1", port);
}

}  // namespace

int serve(const Args& args) {
    if (!args.empty() && args[0] == "--print-nginx-conf") return printNginxConfig(Args(args.begin() + 1, args.end()));
    const ServeOptions options = parseServeOptions(args);
    Site site(options.site);
    httplib::Server http;
    const int httpPort = configureHttp(http, site, options);

    // The command service and its admin endpoint, when asked for.
    std::shared_ptr<channel::LineChannelServer> commands;
    httplib::Server admin;
    std::thread adminThread;
    int adminPort = 0;
    std::string madeSecret;
    if (options.channelPort) {
        commands = channel::LineChannelServer::create();
        commands->onClientRegistered([](const std::string& name) { log("channel: launcher " + name + " registered"); });
        commands->start(*options.channelPort, options.host);
    }
    if (options.adminPort) {
        adminPort = configureAdmin(admin, site, commands, *options.adminPort, madeSecret);
        g_admin = &admin;
        adminThread = std::thread([&admin] { admin.listen_after_bind(); });
    }

    g_server = &http;
    std::signal(SIGTERM, [](int) { stopServers(); });
    std::signal(SIGINT, [](int) { stopServers(); });
    log("serving " + platform::pathText(options.site) + " on http://" + options.host + ":" + std::to_string(httpPort));
    if (commands) log("command service on port " + std::to_string(commands->listeningPort()));
    if (options.adminPort)
        log("admin endpoint (bearer secret in " + platform::pathText(options.site / kAdminSecretFile) +
            ") on http://127.0.0.1:" + std::to_string(adminPort));
    if (!madeSecret.empty()) log("new admin secret: " + madeSecret);
    http.listen_after_bind();
    g_server = nullptr;
    if (adminThread.joinable()) {
        admin.stop();
        adminThread.join();
    }
    g_admin = nullptr;
    if (commands) commands->stop();
    return 0;
}

}  // namespace vorn::tool
