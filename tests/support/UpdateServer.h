#pragma once
// A loopback patch server for update runs: "/updatelist" and "/update/<file>" from memory, and
// helpers to drive a run the way the launcher does (the run on a worker, this thread as the UI
// thread) while recording every report in order.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/LoopbackServer.h"
#include "update/UpdateRun.h"

namespace vorn::test {

class UpdateServer {
public:
    // `moreRoutes` adds handlers of its own before the server starts listening.
    explicit UpdateServer(const std::function<void(httplib::Server&)>& moreRoutes = {});
    // Stops the server (its handlers finish) before the state they read goes.
    ~UpdateServer();
    void setList(const std::string& json);
    void setListStatus(int status);
    void setFile(const std::string& name, const std::string& content);
    // "/update/<name>" then announces 100000 bytes and drops the connection after 10.
    void setBroken(const std::string& name);
    // While held, "/update/<name>" does not answer (for up to 30 s).
    void setHeld(const std::string& name, bool held);
    std::string url() const { return m_server.url(); }
    LoopbackServer& loopback() { return m_server; }
    // How many times "/update/<name>" was asked for.
    int downloads(const std::string& name);

private:
    LoopbackServer m_server;
    std::mutex m_mutex;
    std::string m_list = "[]";
    int m_listStatus = 200;
    std::map<std::string, std::string> m_files;
    std::map<std::string, bool> m_broken;
    std::map<std::string, bool> m_held;
};

// Runs `run.start()` on a worker thread with this thread as the UI thread. Returns the reports
// ("status CODE MESSAGE", "entry I/N", "error CODE MESSAGE") in order, and the error Start
// raised (empty when none).
std::vector<std::string> runAndRecord(update::UpdateRun& run, std::string* raised = nullptr);

// Puts the GRF stand-ins where the launcher looks for its companions.
void installGrfStandIns(const std::filesystem::path& dataFolder);
// Puts our real GRF library and program there.
void installGrfTool(const std::filesystem::path& dataFolder);

}  // namespace vorn::test
