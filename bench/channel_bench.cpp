// The command service under many launchers: a load generator speaking the wire protocol opens
// N connections (default 10000) to `vorn-tool serve --channel-port`, each registering under its
// own name and answering every command line; then one "/notify" goes to all of them through the
// admin endpoint. The same load against a minimal Asio line server (greets, takes the name,
// keeps the connection, writes one line to all and counts the replies), run in its own process,
// is the anchor: registering, fanning out and memory per connection, in the same run. Also the
// CPU an idle launcher's side of the channel uses.
// Usage: channel_bench [LAUNCHERS]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>

#include <atomic>
#include <unordered_map>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "channel/LineMessage.h"
#include "common/Json.h"
#include "net/HttpClient.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Tcp = asio::ip::tcp;

namespace {

// The admin endpoint's secret, which the server keeps in its site.
std::string g_adminSecret;

std::string admin(int port, const std::string& method, const std::string& path, const std::string& body = {}) {
    vorn::net::Request req;
    req.method = method;
    req.url = "http://127.0.0.1:" + std::to_string(port) + path;
    req.headers = {{"Authorization", "Bearer " + g_adminSecret}};
    if (method == "POST") {
        req.body = body;
        req.headers.emplace_back("Content-Type", "application/json");
    }
    std::string answer;
    vorn::net::fetch(req, answer);
    return answer;
}

// What the simulated launchers have done so far, and when the last of them did.
struct Progress {
    std::atomic<int> registered{0};  // registration replies written
    std::atomic<int> pushed{0};      // command lines received
};

// One simulated launcher: greets, registers, answers each line.
class Launcher : public std::enable_shared_from_this<Launcher> {
public:
    Launcher(asio::io_context& io, std::string name, Progress& progress)
        : m_socket(io), m_name(std::move(name)), m_progress(progress) {}
    void start(const Tcp::endpoint& server) {
        auto self = shared_from_this();
        m_socket.async_connect(server, [self](std::error_code ec) {
            if (ec) return;
            self->read();
        });
    }

private:
    void read() {
        auto self = shared_from_this();
        asio::async_read_until(m_socket, m_input, '\n', [self](std::error_code ec, size_t size) {
            if (ec) return;
            std::string line(asio::buffers_begin(self->m_input.data()),
                             asio::buffers_begin(self->m_input.data()) + static_cast<std::ptrdiff_t>(size));
            self->m_input.consume(size);
            const bool greeting = line.rfind("SOCKET_NAME", 0) == 0;
            if (!greeting) ++self->m_progress.pushed;
            const std::string text = greeting ? vorn::jsonCompact(vorn::Json{{"name", self->m_name}})
                                              : std::string(R"({"status":"success"})");
            self->m_out = vorn::channel::replyLine(text) + "\r\n";
            asio::async_write(self->m_socket, asio::buffer(self->m_out), [self, greeting](std::error_code e, size_t) {
                if (e) return;
                if (greeting) ++self->m_progress.registered;
                self->read();
            });
        });
    }
    Tcp::socket m_socket;
    asio::streambuf m_input;
    std::string m_out;
    std::string m_name;
    Progress& m_progress;
};

// The anchor: a minimal Asio line server. Each connection is greeted with "SOCKET_NAME", its
// first line names it, and it stays open; a line on standard input goes to every named one and
// the replies are counted. It writes "registered N" once N are named and "replies N" once every
// pushed line is answered.
class MinimalServer {
public:
    MinimalServer(int port, int expected) : m_acceptor(m_io), m_expected(expected) {
        const Tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
        m_acceptor.open(at.protocol());
        m_acceptor.set_option(Tcp::acceptor::reuse_address(true));
        m_acceptor.bind(at);
        m_acceptor.listen(65535);
    }
    void run(int controlFd) {
        accept();
        m_control = std::make_unique<asio::posix::stream_descriptor>(m_io, controlFd);
        readControl();
        m_io.run();
    }

private:
    struct Session {
        explicit Session(Tcp::socket s) : socket(std::move(s)) {}
        Tcp::socket socket;
        asio::streambuf input;
        std::string name;
        std::string out;
    };
    void accept() {
        m_acceptor.async_accept([this](std::error_code ec, Tcp::socket socket) {
            if (ec) {  // out of descriptors: wait for some to close
                m_pause.expires_after(std::chrono::milliseconds(10));
                m_pause.async_wait([this](std::error_code) { accept(); });
                return;
            }
            {
                auto session = std::make_shared<Session>(std::move(socket));
                session->out = "SOCKET_NAME\r\n";
                asio::async_write(session->socket, asio::buffer(session->out), [](std::error_code, size_t) {});
                read(session);
            }
            accept();
        });
    }
    void read(const std::shared_ptr<Session>& session) {
        asio::async_read_until(session->socket, session->input, '\n', [this, session](std::error_code ec, size_t n) {
            if (ec) return;
            std::string line(asio::buffers_begin(session->input.data()),
                             asio::buffers_begin(session->input.data()) + static_cast<std::ptrdiff_t>(n));
            session->input.consume(n);
            if (session->name.empty()) {
                // The launcher's answer names it inside its message: {"body":{"message":"{\"name\":..}"}}.
                const auto answer = nlohmann::json::parse(line, nullptr, false);
                const auto message =
                    answer.is_object() && answer.contains("body") ? answer["body"].value("message", "") : std::string();
                const auto inner = nlohmann::json::parse(message, nullptr, false);
                session->name = inner.is_object() ? inner.value("name", line) : line;
                m_named[session->name] = session;
                if (static_cast<int>(m_named.size()) == m_expected) say("registered " + std::to_string(m_expected));
            } else if (++m_replies == static_cast<int>(m_named.size())) {
                say("replies " + std::to_string(m_replies));
            }
            read(session);
        });
    }
    void readControl() {
        asio::async_read_until(*m_control, m_controlInput, '\n', [this](std::error_code ec, size_t n) {
            if (ec) return m_io.stop();
            m_controlInput.consume(n);
            m_line = "/notify?" + std::string(200, 'x') + "\r\n";
            m_replies = 0;
            for (auto& [name, session] : m_named)
                asio::async_write(session->socket, asio::buffer(m_line), [](std::error_code, size_t) {});
            readControl();
        });
    }
    void say(const std::string& text) {
        const std::string line = text + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) m_io.stop();
    }
    asio::io_context m_io;
    Tcp::acceptor m_acceptor;
    asio::steady_timer m_pause{m_io};
    std::unique_ptr<asio::posix::stream_descriptor> m_control;
    asio::streambuf m_controlInput;
    std::unordered_map<std::string, std::shared_ptr<Session>> m_named;
    std::string m_line;
    int m_expected;
    int m_replies = 0;
};

// `count` simulated launchers against the port, on a loop of their own; their connections close
// with the object.
class LoadGenerator {
public:
    LoadGenerator(int port, int count) : started(Clock::now()) {
        const Tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
        for (int i = 0; i < count; ++i)
            std::make_shared<Launcher>(m_io, "launcher" + std::to_string(i), progress)->start(endpoint);
        m_loop = std::thread([this] { m_io.run(); });
    }
    ~LoadGenerator() {
        m_guard.reset();
        m_io.stop();
        m_loop.join();
    }
    LoadGenerator(const LoadGenerator&) = delete;
    LoadGenerator& operator=(const LoadGenerator&) = delete;

    Progress progress;
    const Clock::time_point started;

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard = asio::make_work_guard(m_io);
    std::thread m_loop;
};

// Waits (up to a minute) until `done` holds; the seconds since `start`.
template <typename Done>
double secondsUntil(Clock::time_point start, Done done) {
    while (!done() && Clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Measured {
    double registerSeconds = 0;
    double deliveredSeconds = 0;  // until every launcher has the pushed line
    double pushSeconds = 0;       // until every reply is collected (for ours: the admin call's answer)
    double kibPerConnection = 0;
};

// The minimal server in a child process: registering, one line to all (until every launcher has
// it and every reply is counted), and its memory per connection.
Measured measureMinimal(int launchers) {
    const int port = vorn::bench::freePort();
    int control[2], report[2];
    if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // A process of its own (this program again): a fork alone would start with this
        // process's heap, whose free space would hide what the connections take.
        ::dup2(control[0], STDIN_FILENO);
        ::dup2(report[1], STDOUT_FILENO);
        const std::string portText = std::to_string(port), countText = std::to_string(launchers);
        ::execl("/proc/self/exe", "channel_bench", "--minimal-server", portText.c_str(), countText.c_str(), nullptr);
        std::_Exit(127);
    }
    ::close(control[0]);
    ::close(report[1]);
    while (!vorn::bench::isListening(port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::FILE* said = ::fdopen(report[0], "r");
    char line[128];
    const long before = vorn::bench::statusKiB(child, "VmRSS:");
    Measured m;
    LoadGenerator load(port, launchers);
    if (std::fgets(line, sizeof(line), said))
        m.registerSeconds = std::chrono::duration<double>(Clock::now() - load.started).count();
    m.kibPerConnection = static_cast<double>(vorn::bench::statusKiB(child, "VmRSS:") - before) / launchers;
    const auto pushStart = Clock::now();
    if (::write(control[1], "push\n", 5) != 5) return m;
    m.deliveredSeconds = secondsUntil(pushStart, [&] { return load.progress.pushed >= launchers; });
    if (std::fgets(line, sizeof(line), said))
        m.pushSeconds = std::chrono::duration<double>(Clock::now() - pushStart).count();
    ::close(control[1]);
    ::waitpid(child, nullptr, 0);
    std::fclose(said);
    return m;
}

// `vorn-tool serve` with its command service and admin endpoint, fresh for the round: registering
// (every launcher has sent its name and the admin endpoint lists them all), one "/notify" to all
// through the admin endpoint (until its answer with every reply), and memory per connection.
Measured measureOurs(const fs::path& site, int launchers, size_t& replies, int& sent, int& channelPort) {
    fs::remove_all(site);
    fs::create_directories(site);
    const int httpPort = vorn::bench::freePort(), adminPort = vorn::bench::freePort();
    channelPort = vorn::bench::freePort();
    const pid_t server = vorn::bench::start({VORN_BENCH_TOOL, "serve", site.string(), "--host", "127.0.0.1", "--port",
                                             std::to_string(httpPort), "--channel-port", std::to_string(channelPort),
                                             "--admin-port", std::to_string(adminPort)});
    while (!vorn::bench::isListening(adminPort)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::ifstream secret(site / ".admin-secret");
        std::getline(secret, g_adminSecret);
    }
    const long before = vorn::bench::statusKiB(server, "VmRSS:");
    Measured m;
    {
        LoadGenerator load(channelPort, launchers);
        const auto start = load.started;
        // Registered: every launcher has sent its name, and (checked after the memory is read:
        // the admin endpoint's lists of every name add their own) the server lists them all.
        m.registerSeconds = secondsUntil(start, [&] { return load.progress.registered >= launchers; });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m.kibPerConnection = static_cast<double>(vorn::bench::statusKiB(server, "VmRSS:") - before) / launchers;
        secondsUntil(start, [&] {
            return vorn::parseJson(admin(adminPort, "GET", "/launchers")).size() >= static_cast<size_t>(launchers);
        });
        const auto pushStart = Clock::now();
        std::thread deliveries(
            [&] { m.deliveredSeconds = secondsUntil(pushStart, [&] { return load.progress.pushed >= launchers; }); });
        const auto answer = vorn::parseJson(
            admin(adminPort, "POST", "/push", R"({"route":"/notify","payload":{"url":"https://example.org/p.png"}})"));
        m.pushSeconds = std::chrono::duration<double>(Clock::now() - pushStart).count();
        deliveries.join();
        replies = 0;
        for (const auto& [name, reply] : answer.at("replies").items()) replies += !reply.is_null();
        sent = answer.at("sent").get<int>();
    }  // the launchers' connections close with their loop
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--minimal-server") {
        MinimalServer server(std::atoi(argv[2]), std::atoi(argv[3]));
        server.run(STDIN_FILENO);
        return 0;
    }
    const int launchers = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Each launcher is one descriptor here and one in the server (which inherits the limit).
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(launchers) + 100)
        std::printf("note: the open-file limit (%ld) is below %d launchers\n", static_cast<long>(limit.rlim_cur),
                    launchers);

    const fs::path site = fs::temp_directory_path() / "vorn-channel-bench";
    // A first round against the anchor warms the system (its first 10,000 sockets of a boot cost
    // the kernel more), then the two take turns; medians. A round where the kernel's accept queue
    // overflowed (its dropped connections try again after a second) shows as a register time
    // above one second, for either server.
    constexpr int kRounds = 5;
    measureMinimal(launchers);
    std::vector<double> ourRegister, ourDelivered, ourPush, ourMemory, minRegister, minDelivered, minPush, minMemory;
    size_t replies = 0;
    int sent = 0;
    int channelPort = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Measured minimal = measureMinimal(launchers);
        minRegister.push_back(minimal.registerSeconds);
        minDelivered.push_back(minimal.deliveredSeconds);
        minPush.push_back(minimal.pushSeconds);
        minMemory.push_back(minimal.kibPerConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const Measured ours = measureOurs(site, launchers, replies, sent, channelPort);
        ourRegister.push_back(ours.registerSeconds);
        ourDelivered.push_back(ours.deliveredSeconds);
        ourPush.push_back(ours.pushSeconds);
        ourMemory.push_back(ours.kibPerConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    using vorn::bench::median;
    std::printf("load: %d launchers from one Asio loop, loopback, %u cores, median of %d rounds each\n", launchers,
                std::thread::hardware_concurrency(), kRounds);
    std::printf("%-28s %12s %14s %12s\n", "", "vorn-tool", "minimal Asio", "ratio");
    std::printf("%-28s %10.3f s %12.3f s %12.2f\n", "register all", median(ourRegister), median(minRegister),
                median(ourRegister) / median(minRegister));
    std::printf("%-28s %10.3f s %12.3f s %12.2f\n", "one line to all, delivered", median(ourDelivered),
                median(minDelivered), median(ourDelivered) / median(minDelivered));
    std::printf(
        "%-28s %10.3f s %12.3f s %12.2f   (%zu replies, sent %d: ours the admin call's answer with every\n"
        "%-28s reply's message, the anchor's counted)\n",
        "  ... every reply back", median(ourPush), median(minPush), median(ourPush) / median(minPush), replies, sent,
        "");
    std::printf("%-28s %8.2f KiB %10.2f KiB %12.2f\n", "memory per connection", median(ourMemory), median(minMemory),
                median(ourMemory) / median(minMemory));
    auto rounds = [](const std::vector<double>& v) {
        std::string out;
        for (double x : v) out += (out.empty() ? "" : " ") + std::to_string(x).substr(0, 5);
        return out;
    };
    std::printf("register, each round: vorn-tool %s; minimal %s\n", rounds(ourRegister).c_str(),
                rounds(minRegister).c_str());

    // The idle launcher's side needs a server.
    fs::remove_all(site);
    fs::create_directories(site);
    channelPort = vorn::bench::freePort();
    const pid_t server =
        vorn::bench::start({VORN_BENCH_TOOL, "serve", site.string(), "--host", "127.0.0.1", "--port",
                            std::to_string(vorn::bench::freePort()), "--channel-port", std::to_string(channelPort)});
    while (!vorn::bench::isListening(channelPort)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // An idle launcher: vorn-tool channel connect, CPU over 5 s once it has registered.
    int stdinPipe[2];
    if (::pipe2(stdinPipe, O_CLOEXEC) != 0) return 1;  // kept open: the launcher's side runs until its input ends
    const pid_t idle = vorn::bench::start(
        {VORN_BENCH_TOOL, "channel", "connect", "http://127.0.0.1", std::to_string(channelPort), "--name", "idle"},
        "/dev/null", stdinPipe[0]);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = vorn::bench::cpuMillis(idle);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu1 = vorn::bench::cpuMillis(idle);
    std::printf("an idle launcher's side of the channel: %.3f ms of CPU per second\n", (cpu1 - cpu0) / 5.0);
    ::close(stdinPipe[1]);
    ::waitpid(idle, nullptr, 0);
    ::close(stdinPipe[0]);

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(site);
    return 0;
}
