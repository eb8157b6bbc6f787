// The command service under many launchers: a load generator speaking the wire protocol opens
// N connections (default 10000) to `vorn-tool serve --channel-port`, each registering under its
// own name and answering every command line; then one "/notify" goes to all of them through the
// admin endpoint. Also the CPU an idle launcher's side of the channel uses.
// Usage: channel_bench [LAUNCHERS]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>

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

// One simulated launcher: greets, registers, answers each line.
class Launcher : public std::enable_shared_from_this<Launcher> {
public:
    Launcher(asio::io_context& io, std::string name) : m_socket(io), m_name(std::move(name)) {}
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
            const std::string text = line.rfind("SOCKET_NAME", 0) == 0
                                         ? vorn::jsonCompact(vorn::Json{{"name", self->m_name}})
                                         : std::string(R"({"status":"success"})");
            self->m_out = vorn::channel::replyLine(text) + "\r\n";
            asio::async_write(self->m_socket, asio::buffer(self->m_out), [self](std::error_code e, size_t) {
                if (!e) self->read();
            });
        });
    }
    Tcp::socket m_socket;
    asio::streambuf m_input;
    std::string m_out;
    std::string m_name;
};

}  // namespace

int main(int argc, char** argv) {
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
    fs::remove_all(site);
    fs::create_directories(site);
    const int httpPort = vorn::bench::freePort(), channelPort = vorn::bench::freePort(),
              adminPort = vorn::bench::freePort();
    const pid_t server = vorn::bench::start({VORN_BENCH_TOOL, "serve", site.string(), "--host", "127.0.0.1", "--port",
                                             std::to_string(httpPort), "--channel-port", std::to_string(channelPort),
                                             "--admin-port", std::to_string(adminPort)});
    while (!vorn::bench::isListening(adminPort)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::ifstream secret(site / ".admin-secret");
        std::getline(secret, g_adminSecret);
    }
    const long before = vorn::bench::statusKiB(server, "VmRSS:");

    asio::io_context io;
    const Tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(channelPort));
    const auto start = Clock::now();
    for (int i = 0; i < launchers; ++i) std::make_shared<Launcher>(io, "launcher" + std::to_string(i))->start(endpoint);
    std::thread loop([&io] { io.run(); });
    size_t registered = 0;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        registered = vorn::parseJson(admin(adminPort, "GET", "/launchers")).size();
        if (registered >= static_cast<size_t>(launchers)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double registerSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = vorn::bench::statusKiB(server, "VmRSS:");

    const auto pushStart = Clock::now();
    const auto answer = vorn::parseJson(
        admin(adminPort, "POST", "/push", R"({"route":"/notify","payload":{"url":"https://example.org/p.png"}})"));
    const double pushSeconds = std::chrono::duration<double>(Clock::now() - pushStart).count();
    size_t replies = 0;
    for (const auto& [name, reply] : answer.at("replies").items()) replies += !reply.is_null();

    std::printf("%d launchers registered in %.2f s (%zu seen)\n", launchers, registerSeconds, registered);
    std::printf("one /notify to all: %.3f s, %zu replies, sent %d\n", pushSeconds, replies,
                answer.at("sent").get<int>());
    std::printf("server memory: %.1f KiB per connection (%ld KiB before, %ld KiB with the launchers)\n",
                static_cast<double>(after - before) / launchers, before, after);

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

    io.stop();
    loop.join();
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(site);
    return 0;
}
