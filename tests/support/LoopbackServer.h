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
    int remotePort = 0;  // the client's port: one per connection
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    httplib::Server& http() { return m_server; }
    // Starts listening (call after the handlers are set).
    void start();
    void stop();
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<SeenRequest> requests();
    SeenRequest last();
    // How many connections the requests so far came over.
    size_t connections();

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

// A port on 127.0.0.1 where nothing listens (connections are refused): it stays bound, without
// listening, for the whole test program, so no other test or program can take it meanwhile.
int closedPort();

// A port on 127.0.0.1 free at the moment, for a program that cannot report the port it bound
// (nginx): another program may take it before that one binds it, so prefer port 0 where the program
// reports its port.
int freePort();

// The port a program printed it listens on: the number that ends `line` ("... on
// http://127.0.0.1:40123", "listening 40123"); 0 when it ends in none.
int portInLine(const std::string& line);

}  // namespace vorn::test
