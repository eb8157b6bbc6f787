#pragma once
// Shared pieces of the benchmarks: running a child process with its wall time and peak memory,
// and a loopback HTTP server.
#include <httplib.h>

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace vorn::bench {

struct RunResult {
    int status = -1;
    double seconds = 0;
    long maxRssKiB = 0;  // peak resident memory of the child
};

// Runs argv[0] with the arguments, stdout and stderr to /dev/null.
RunResult run(const std::vector<std::string>& argv);

// Starts argv[0] without waiting: standard output into `output` (default /dev/null), standard
// error discarded, standard input from the descriptor `input` (default /dev/null). The process id.
pid_t start(const std::vector<std::string>& argv, const std::string& output = "/dev/null", int input = -1);

class Server {
public:
    Server();
    ~Server();
    httplib::Server& http() { return m_server; }
    void start();
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

double median(std::vector<double> values);

// A field of /proc/PID/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
long statusKiB(pid_t pid, const char* field);
// CPU time (user + system) of a process in milliseconds.
double cpuMillis(pid_t pid);
// The process and all its descendants.
std::vector<pid_t> processTree(pid_t root);

// A free TCP port on 127.0.0.1, and whether something listens on one.
int freePort();
bool isListening(int port);

}  // namespace vorn::bench
