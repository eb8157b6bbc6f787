#include "support/UpdateServer.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "net/HttpClient.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "update/UpdateRun.h"

namespace vorn::test {

UpdateServer::UpdateServer(const std::function<void(httplib::Server&)>& moreRoutes) {
    m_server.http().Get("/updatelist", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        res.status = m_listStatus;
        res.set_content(m_list, "application/json");
    });
    m_server.http().Get(R"(/update/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        // 3000 waits of 10 ms make the 30 s limit, after which the request is answered even if
        // still held. The lock is taken anew for each look, so setHeld can get in between.
        for (int waited = 0; waited < 3000; ++waited) {
            {
                std::lock_guard lock(m_mutex);
                // A name that was never held is added here with the value false, which reads as
                // not held.
                if (!m_held[req.matches[1]]) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard lock(m_mutex);
        if (m_broken.count(req.matches[1])) {
            // The first call, at offset 0, sends 10 of the 100000 announced bytes; the next comes
            // with offset 10 and returns false, which makes httplib give up the transfer.
            res.set_content_provider(100000, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write("0123456789", 10);
                                         return true;
                                     });
            return;
        }
        auto it = m_files.find(req.matches[1]);
        if (it == m_files.end()) {
            res.status = 404;
            res.set_content("no such update", "text/plain");
            return;
        }
        res.set_content(it->second, "application/octet-stream");
    });
    // These come after the two routes above, and httplib takes the first handler that matches, so
    // they can add paths but not replace "/updatelist" or "/update/...".
    if (moreRoutes) moreRoutes(m_server.http());
    m_server.start();
}

UpdateServer::~UpdateServer() { m_server.stop(); }

void UpdateServer::setList(const std::string& json) {
    std::lock_guard lock(m_mutex);
    m_list = json;
}

void UpdateServer::setListStatus(int status) {
    std::lock_guard lock(m_mutex);
    m_listStatus = status;
}

void UpdateServer::setFile(const std::string& name, const std::string& content) {
    std::lock_guard lock(m_mutex);
    m_files[name] = content;
}

void UpdateServer::setBroken(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_broken[name] = true;
}

void UpdateServer::setHeld(const std::string& name, bool held) {
    std::lock_guard lock(m_mutex);
    m_held[name] = held;
}

int UpdateServer::downloads(const std::string& name) {
    int n = 0;
    // Each exact match of the path adds 1, whatever the answer was, so a 404 or a broken transfer
    // counts too.
    for (const auto& r : m_server.requests()) n += r.path == "/update/" + name;
    return n;
}

std::vector<std::string> runAndRecord(update::UpdateRun& run, std::string* raised) {
    std::mutex mutex;
    std::vector<std::string> events;
    const JobContext recording([&](const JobReport& r) {
        std::lock_guard lock(mutex);
        events.push_back(update::UpdateRun::reportLine(r));
    });
    std::string failure;
    try {
        run.start(recording);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (raised) *raised = failure;
    return events;
}

namespace {

void installGrfCompanions(const std::filesystem::path& dataFolder, const char* library, const char* program) {
    platform::copyFile(library, dataFolder / platform::companionLibraryName("vorngrf"));
    platform::copyFile(program, dataFolder / platform::companionProgramName("vorngrf"));
}

}  // namespace

void installGrfStandIns(const std::filesystem::path& dataFolder) {
    installGrfCompanions(dataFolder, VORN_TEST_GRF_STUB_LIB, VORN_TEST_GRF_STUB_TOOL);
}

void installGrfTool(const std::filesystem::path& dataFolder) {
    installGrfCompanions(dataFolder, VORN_TEST_GRF_LIB, VORN_TEST_GRF_TOOL);
}

}  // namespace vorn::test
