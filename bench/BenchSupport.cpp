/*
 * Starts and times child processes, reads their memory and CPU figures from /proc, and finds and
 * probes loopback TCP ports. The timed path goes through start and then waits for that one pid, so
 * exit status, peak memory and wall time belong to the same child. A caller that uses start
 * directly owns the returned pid and has to signal and reap it itself. The /proc readers return a
 * fallback value instead of throwing when a process has already gone, which lets the process-tree
 * walk run while processes come and go.
 */
#include "BenchSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vorn::bench {

RunResult run(const std::vector<std::string>& argv) {
    RunResult r;
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = start(argv);
    if (pid > 0) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        // A child ended by a signal has no exit code and reports -1, the same value a failed spawn
        // leaves in place.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.maxRssKiB = usage.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return r;
}

pid_t start(const std::vector<std::string>& argv, const std::string& output, int input) {
    // The spawn call wants mutable char pointers, so they point into this copy. It must stay alive
    // and unresized until the call returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Duplicating onto descriptor 0 drops the close-on-exec flag, so a pipe end opened with
    // O_CLOEXEC still reaches the child as its input.
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // The error comes back as the return value. The name is looked up in PATH, so a bare "curl"
    // works.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Server::Server() = default;

Server::~Server() {
    // The thread is joinable only after start() created it. Stopping the server first lets the
    // listening call return, otherwise the join would block.
    if (m_thread.joinable()) {
        m_server.stop();
        m_thread.join();
    }
}

void Server::start() {
    // Binding happens before the thread starts, so url() has its port once start() returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // An even count gives the upper of the two middle values: {1, 2, 3, 4} yields 3.
    return values.empty() ? 0 : values[values.size() / 2];
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero, so the kernel picks one and getsockname reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool isListening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

long statusKiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

namespace {
// The fields of /proc/PID/stat after the command name (field 3 onwards).
std::vector<std::string> statFields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> out;
    // A command name may itself hold spaces and parentheses, so the split starts at the last one.
    // "12 (a b) S 1" gives out[0] = "S" and out[1] = "1", the parent.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return out;
    std::istringstream fields(stat.substr(close + 2));
    for (std::string f; fields >> f;) out.push_back(f);
    return out;
}
}  // namespace

double cpuMillis(pid_t pid) {
    const auto f = statFields(pid);
    if (f.size() < 13) return 0;
    const long utime = std::stol(f[11]), stime = std::stol(f[12]);  // fields 14 and 15
    // Clock ticks become milliseconds: at 100 ticks per second, 25 ticks are 250 ms.
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> processTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto f = statFields(pid);
        // A process that ended since the listing has no fields and is skipped.
        if (f.size() > 1) children.emplace(static_cast<pid_t>(std::stol(f[1])), pid);
    }
    std::vector<pid_t> tree{root};
    // Breadth-first walk over a list that grows meanwhile. It uses an index because push_back may
    // invalidate iterators.
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [a, b] = children.equal_range(tree[i]);
        for (auto it = a; it != b; ++it) tree.push_back(it->second);
    }
    return tree;
}

}  // namespace vorn::bench
