// Whole update runs (vorn-tool update against vorn-tool serve on loopback) beside curl fetching the
// same files one after the other over one connection. Scenarios: many small updates, a long
// history with one new update, and 1 MiB updates behind a server that answers each request after
// 50 ms (a real link's round trip). Reports wall time (median of 3) and the run's peak memory.
// Usage: update_run_bench [small|history|slow ...] (default: all three)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A ".vorn" archive of one file; random content keeps the archive as large as the file.
std::string vornArchive(int i, size_t size) {
    std::mt19937 gen(static_cast<unsigned>(i));
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(gen());
    const std::string name = "data\\file" + std::to_string(i) + ".bin";
    std::string d;
    const uint32_t n = static_cast<uint32_t>(name.size());
    d.append(reinterpret_cast<const char*>(&n), 4);
    d += name;
    const uint64_t s = content.size();
    d.append(reinterpret_cast<const char*>(&s), 8);
    d += content;
    uLongf packed = compressBound(d.size());
    std::string out(packed, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<const Bytef*>(d.data()), d.size(), 1);
    out.resize(packed);
    return out;
}

// vorn-tool serve SITE on a free loopback port, stopped with the object.
class SiteServer {
public:
    SiteServer(const fs::path& site, int delayMs) : m_port(vorn::bench::freePort()) {
        m_pid = vorn::bench::start({VORN_BENCH_TOOL, "serve", site.string(), "--host", "127.0.0.1", "--port",
                                    std::to_string(m_port), "--delay-ms", std::to_string(delayMs)});
        for (int i = 0; i < 500 && !vorn::bench::isListening(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SiteServer() {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port;
    pid_t m_pid = -1;
};

struct Scenario {
    const char* name;
    const char* title;
    int updates;  // entries in the list
    int applied;  // of them already in the ledger
    size_t size;  // bytes of each update's file
    int delayMs;  // the server's delay before each answer
};

// A site with the scenario's list and files; the gfile names the run will download.
std::vector<std::string> makeSite(const fs::path& site, const Scenario& s) {
    std::string list = "[";
    std::vector<std::string> pending;
    for (int i = 1; i <= s.updates; ++i) {
        const std::string name = "u" + std::to_string(i) + ".vorn";
        list += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"gfile\":\"" + name +
                "\",\"atype\":\"folder\"}";
        writeFile(site / "update" / name, vornArchive(i, s.size));
        if (i > s.applied) pending.push_back(name);
    }
    writeFile(site / "updatelist.json", list + "]");
    return pending;
}

void makeGame(const fs::path& game, const Scenario& s) {
    fs::remove_all(game);
    fs::create_directories(game / "vorn" / "lang");
    fs::copy(fs::path(VORN_BENCH_ASSETS) / "vorn" / "lang", game / "vorn" / "lang", fs::copy_options::recursive);
    std::string ledger = "[";
    for (int i = 1; i <= s.applied; ++i)
        ledger += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"file\":\"u" + std::to_string(i) +
                  ".vorn\"}";
    writeFile(game / "vorn" / "vorn.json", ledger + "]");
}

// curl fetching the list and the pending files one after the other over one connection.
double curlSeconds(const fs::path& work, const std::string& url, const std::vector<std::string>& files) {
    std::string config = "url = \"" + url + "/updatelist\"\noutput = \"/dev/null\"\n";
    for (const auto& f : files) config += "url = \"" + url + "/update/" + f + "\"\noutput = \"/dev/null\"\n";
    writeFile(work / "curl.cfg", config);
    return vorn::bench::run({"curl", "-s", "--config", (work / "curl.cfg").string()}).seconds;
}

void runScenario(const Scenario& s, const fs::path& work) {
    const fs::path site = work / s.name / "site";
    const fs::path game = work / s.name / "game";
    fs::remove_all(work / s.name);
    const auto pending = makeSite(site, s);
    SiteServer server(site, s.delayMs);
    std::vector<double> runs, curls;
    long peak = 0;
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        makeGame(game, s);
        auto r = vorn::bench::run(
            {VORN_BENCH_TOOL, "--program-folder", game.string(), "update", server.url(), "--lang", "eng.json"});
        ok = ok && r.status == 0;
        runs.push_back(r.seconds);
        peak = std::max(peak, r.maxRssKiB);
        curls.push_back(curlSeconds(work, server.url(), pending));
    }
    const double run = vorn::bench::median(runs), curl = vorn::bench::median(curls);
    std::printf("%-44s run %7.3f s   curl %7.3f s   ratio %5.2f   peak %5.1f MiB%s\n", s.title, run, curl, run / curl,
                static_cast<double>(peak) / 1024.0, ok ? "" : "   (run FAILED)");
    if (s.applied > 0) {
        // The same new update alone: a list of just that entry, nothing applied.
        const fs::path aloneSite = work / s.name / "alone";
        std::string last = "u" + std::to_string(s.updates) + ".vorn";
        writeFile(aloneSite / "updatelist.json",
                  "[{\"id\":" + std::to_string(s.updates) + ",\"gfile\":\"" + last + "\",\"atype\":\"folder\"}]");
        fs::create_directories(aloneSite / "update");
        fs::copy_file(site / "update" / last, aloneSite / "update" / last, fs::copy_options::overwrite_existing);
        SiteServer alone(aloneSite, s.delayMs);
        std::vector<double> times;
        for (int k = 0; k < 3; ++k) {
            Scenario none = s;
            none.applied = 0;
            makeGame(game, none);
            times.push_back(vorn::bench::run({VORN_BENCH_TOOL, "--program-folder", game.string(), "update", alone.url(),
                                              "--lang", "eng.json"})
                                .seconds);
        }
        const double single = vorn::bench::median(times);
        std::printf("%-44s run %7.3f s   (the history costs %.2fx)\n", "  that one update alone", single, run / single);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Scenario scenarios[] = {
        {"small", "1000 small updates (4 KiB)", 1000, 0, 4096, 0},
        {"history", "100 applied + 1 new", 101, 100, 4096, 0},
        {"history10k", "10000 applied + 1 new", 10001, 10000, 4096, 0},
        {"slow", "100 updates of 1 MiB, answers after 50 ms", 100, 0, 1 << 20, 50},
    };
    const fs::path work = fs::temp_directory_path() / "vorn-update-run-bench";
    for (const auto& s : scenarios) {
        bool wanted = argc <= 1;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == s.name;
        if (wanted) runScenario(s, work);
    }
    fs::remove_all(work);
    return 0;
}
