#pragma once
// Shared pieces of the benchmarks: running a child process with its wall time and peak memory,
// and a loopback HTTP server.
#include <httplib.h>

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
RunResult Run(const std::vector<std::string>& argv);

class Server {
public:
    Server();
    ~Server();
    httplib::Server& Http() { return server_; }
    void Start();
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

double Median(std::vector<double> values);

}  // namespace vorn::bench
