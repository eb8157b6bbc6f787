// One update run over many small ".vorn" updates from a loopback server: where the time goes
// beside the fixed 100 ms pause between entries. Usage: update_run_bench [UPDATES]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "BenchSupport.h"
#include "net/HttpClient.h"
#include "platform/Paths.h"
#include "platform/UiDispatcher.h"
#include "update/UpdateRun.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string compress(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6);
    out.resize(size);
    return out;
}

std::string smallArchive(int i) {
    const std::string name = "data\\file" + std::to_string(i) + ".txt";
    const std::string content(4096, static_cast<char>('a' + i % 26));
    std::string d;
    uint32_t n = static_cast<uint32_t>(name.size());
    d.append(reinterpret_cast<char*>(&n), 4);
    d += name;
    uint64_t s = content.size();
    d.append(reinterpret_cast<char*>(&s), 8);
    return compress(d + content);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const fs::path root = fs::temp_directory_path() / "vorn-update-bench";
    fs::remove_all(root);
    fs::create_directories(root / "vorn" / "lang");
    fs::copy(fs::path(VORN_BENCH_ASSETS) / "vorn" / "lang", root / "vorn" / "lang", fs::copy_options::recursive);
    vorn::platform::setProgramFolder(root);

    std::map<std::string, std::string> files;
    std::string list = "[";
    for (int i = 1; i <= count; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        files[name] = smallArchive(i);
        list += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"gfile":")" + name +
                R"(","atype":"folder"})";
    }
    list += "]";
    vorn::bench::Server server;
    server.http().Get("/updatelist", [&](const httplib::Request&, httplib::Response& res) { res.set_content(list, "application/json"); });
    server.http().Get(R"(/update/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(files.at(req.matches[1]), "application/octet-stream");
    });
    server.start();

    vorn::update::UpdateRun run({server.url(), "data.grf", "eng.json"});
    // Phase boundaries from the run's own reports.
    double download = 0, apply = 0, checks = 0;
    Clock::time_point mark = Clock::now(), start = mark;
    enum { kCheck, kDownload, kApply } phase = kCheck;
    auto close = [&](Clock::time_point now) {
        const double s = std::chrono::duration<double>(now - mark).count();
        if (phase == kDownload) download += s;
        else if (phase == kApply) apply += s;
        else checks += s;
        mark = now;
    };
    run.onEntry = [&](int, int) {
        close(Clock::now());
        phase = kCheck;
    };
    run.onStatus = [&](const std::string& msg, int code) {
        const auto now = Clock::now();
        if (code == 90 && msg.find(" (") != std::string::npos && phase != kDownload) {
            close(now);
            phase = kDownload;
        } else if (code == 90 && msg.find("Unpacking") == 0) {
            close(now);
            phase = kApply;
        } else if (code == 10 || code == 100 || code == 50) {
            close(now);
            phase = kCheck;
        }
    };
    auto ui = std::make_shared<vorn::platform::LoopDispatcher>();
    vorn::platform::installUiDispatcher(ui);
    run.start();
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const double pauses = count * 0.1;
    // Each entry's apply phase ends at the next report, so it holds the 100 ms pause after it.
    const double applyOnly = apply - pauses;
    std::printf("update run of %d small updates from 127.0.0.1\n", count);
    std::printf("  total            %7.2f s\n", total);
    std::printf("  fixed pauses     %7.2f s  (%d x 100 ms)\n", pauses, count);
    std::printf("  downloads        %7.2f s  (%.2f ms each)\n", download, download * 1000 / count);
    std::printf("  unpack + ledger + pause overshoot %7.2f s  (%.2f ms each)\n", applyOnly, applyOnly * 1000 / count);
    std::printf("  list downloads and checks %7.2f s\n", checks);
    fs::remove_all(root);
    return run.state() == vorn::update::UpdateRun::RunState::UpToDate ? 0 : 1;
}
