#pragma once
// A loopback patch server for update runs: "/updatelist" and "/update/<file>" from memory, and
// helpers to drive a run the way the launcher does (the run on a worker, this thread as the UI
// thread) while recording every report in order.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace vorn {
class TVornAtualizacao;
}

namespace vorn::test {

class UpdateServer {
public:
    UpdateServer();
    void SetList(const std::string& json);
    void SetListStatus(int status);
    void SetFile(const std::string& name, const std::string& content);
    // "/update/<name>" then announces 100000 bytes and drops the connection after 10.
    void SetBroken(const std::string& name);
    std::string Url() const { return server_.Url(); }
    LoopbackServer& Server() { return server_; }
    // How many times "/update/<name>" was asked for.
    int Downloads(const std::string& name);

private:
    LoopbackServer server_;
    std::mutex mutex_;
    std::string list_ = "[]";
    int listStatus_ = 200;
    std::map<std::string, std::string> files_;
    std::map<std::string, bool> broken_;
};

// Runs `run.Start()` on a worker thread with this thread as the UI thread. Returns the reports
// ("status CODE MESSAGE", "entry I/N", "error CODE MESSAGE") in order, and the error Start
// raised (empty when none).
std::vector<std::string> RunAndRecord(TVornAtualizacao& run, std::string* raised = nullptr);

// Puts the GRF stand-ins where the launcher looks for its companions.
void InstallGrfStandIns(const std::string& dataFolder);

}  // namespace vorn::test
