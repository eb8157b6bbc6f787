#include "support/UpdateServer.h"

#include <filesystem>

#include "platform/UiDispatcher.h"
#include "update/Vorn.Atualizacao.h"

namespace vorn::test {

UpdateServer::UpdateServer() {
    server_.Http().Get("/updatelist", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        res.status = listStatus_;
        res.set_content(list_, "application/json");
    });
    server_.Http().Get(R"(/update/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (broken_.count(req.matches[1])) {
            res.set_content_provider(100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;
                sink.write("0123456789", 10);
                return true;
            });
            return;
        }
        auto it = files_.find(req.matches[1]);
        if (it == files_.end()) {
            res.status = 404;
            res.set_content("no such update", "text/plain");
            return;
        }
        res.set_content(it->second, "application/octet-stream");
    });
    server_.Start();
}

void UpdateServer::SetList(const std::string& json) {
    std::lock_guard lock(mutex_);
    list_ = json;
}

void UpdateServer::SetListStatus(int status) {
    std::lock_guard lock(mutex_);
    listStatus_ = status;
}

void UpdateServer::SetFile(const std::string& name, const std::string& content) {
    std::lock_guard lock(mutex_);
    files_[name] = content;
}

void UpdateServer::SetBroken(const std::string& name) {
    std::lock_guard lock(mutex_);
    broken_[name] = true;
}

int UpdateServer::Downloads(const std::string& name) {
    int n = 0;
    for (const auto& r : server_.Requests()) n += r.path == "/update/" + name;
    return n;
}

std::vector<std::string> RunAndRecord(TVornAtualizacao& run, std::string* raised) {
    auto ui = std::make_shared<platform::LoopDispatcher>();
    platform::InstallUiDispatcher(ui);
    std::mutex mutex;
    std::vector<std::string> events;
    auto add = [&](std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    };
    run.OnStatus = [&](const std::string& m, int c) { add("status " + std::to_string(c) + " " + m); };
    run.OnStatusFull = [&](int n, int i) { add("entry " + std::to_string(i) + "/" + std::to_string(n)); };
    run.OnError = [&](const std::string& m, int c) { add("error " + std::to_string(c) + " " + m); };
    std::string failure;
    try {
        ui->RunWorker([&] { run.Start(); });
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (raised) *raised = failure;
    platform::InstallUiDispatcher(nullptr);
    return events;
}

void InstallGrfStandIns(const std::string& dataFolder) {
    namespace fs = std::filesystem;
    fs::copy_file(VORN_TEST_GRF_STUB_LIB, fs::path(dataFolder) / "vorngrf.so", fs::copy_options::overwrite_existing);
    fs::copy_file(VORN_TEST_GRF_STUB_TOOL, fs::path(dataFolder) / "vorngrf", fs::copy_options::overwrite_existing);
}

}  // namespace vorn::test
