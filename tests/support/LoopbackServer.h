#pragma once
// A real HTTP server on 127.0.0.1 with a free port, for tests. Handlers are cpp-httplib's; every
// request is recorded as the server saw it.
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

struct SeenRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    httplib::Server& Http() { return server_; }
    // Starts listening (call after the handlers are set).
    void Start();
    void Stop();
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<SeenRequest> Requests();
    SeenRequest Last();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// A port on 127.0.0.1 where nothing listens (for refused connections).
int ClosedPort();

}  // namespace vorn::test
