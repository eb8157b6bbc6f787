// Whole update runs (vorn-tool update against vorn-tool serve on loopback) beside curl fetching the
// same files one after the other over one connection. Scenarios: many small updates, a long
// history with one new update, 1 MiB updates behind a server that answers each request after
// 50 ms (a real link's round trip), and 300 small GRF updates into main archives of 1,000, 10,000
// and 100,000 entries (also against the floor of writing their bytes and flushing them once, and
// with the archive's growth per run). Reports wall time (median of 3) and the run's peak memory.
// Usage: update_run_bench [small|history|history10k|slow|grf1k|grf10k|grf100k ...] (default: all)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Grf.h"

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
    int updates;          // entries in the list
    int applied;          // of them already in the ledger
    size_t size;          // bytes of each update's file
    int delayMs;          // the server's delay before each answer
    int mainEntries = 0;  // > 0: GRF updates (one entry each) into a main archive of this many entries
};

// A GRF archive of `names` (each with `size` bytes of random content).
void writeGrf(const fs::path& path, const std::vector<std::string>& names, size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string data, content(size, '\0');
    std::vector<vorngrf::Entry> entries;
    for (const auto& name : names) {
        for (auto& c : content) c = static_cast<char>(gen());
        vorngrf::Entry e;
        e.name = name;
        const std::string block = vorngrf::storeBlock(content, e);
        e.offset = static_cast<uint32_t>(data.size());
        data += block;
        entries.push_back(e);
    }
    vorngrf::Header h;
    h.tableOffset = static_cast<uint32_t>(data.size());
    h.rawCount = static_cast<uint32_t>(entries.size()) + 7;
    writeFile(path, vorngrf::encodeHeader(h) + data + vorngrf::tableRecord(entries));
}

// Names shaped like a real client's: folders and a long file name.
std::string clientName(const char* folder, int i) {
    return std::string("data\\texture\\") + folder + "\\item_" + std::to_string(i) + "_sprite_frame.bmp";
}

fs::path work(const Scenario& s) { return fs::temp_directory_path() / "vorn-update-run-bench" / s.name; }

// A site with the scenario's list and files; the gfile names the run will download.
std::vector<std::string> makeSite(const fs::path& site, const Scenario& s) {
    std::string list = "[";
    std::vector<std::string> pending;
    for (int i = 1; i <= s.updates; ++i) {
        const bool grf = s.mainEntries > 0;
        const std::string name = "u" + std::to_string(i) + (grf ? ".grf" : ".vorn");
        list += std::string(i > 1 ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"gfile\":\"" + name +
                (grf ? "\",\"atype\":\"grf\",\"engine\":0}" : "\",\"atype\":\"folder\"}");
        if (grf)
            writeGrf(site / "update" / name, {clientName("patch", i)}, s.size, static_cast<uint32_t>(i));
        else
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
    // In the layout the launcher writes (the ledger of an installation it has kept up to date).
    std::string ledger = "[";
    for (int i = 1; i <= s.applied; ++i)
        ledger += std::string(i > 1 ? ",\r\n" : "\r\n") + "    {\r\n        \"id\": " + std::to_string(i) +
                  ",\r\n        \"file\": \"u" + std::to_string(i) + ".vorn\"\r\n    }";
    writeFile(game / "vorn" / "vorn.json", s.applied > 0 ? ledger + "\r\n]\r\n" : "[]");
    if (s.mainEntries > 0) {
        fs::copy_file(VORN_BENCH_GRF_LIB, game / "vorn" / "vorngrf.so");
        fs::copy_file(work(s) / "main.grf", game / "data.grf");
    }
}

// The floor of applying the updates: their bytes written into one file and flushed once.
double bytesAndOneFlush(const fs::path& site, const std::vector<std::string>& files, const fs::path& scratch) {
    const auto start = std::chrono::steady_clock::now();
    const int out = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string bytes;
    for (const auto& f : files) {
        std::ifstream in(site / "update" / f, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (::write(out, bytes.data(), bytes.size()) < 0) break;
    }
    ::fdatasync(out);
    ::close(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    if (s.mainEntries > 0) {
        std::vector<std::string> names;
        for (int i = 0; i < s.mainEntries; ++i) names.push_back(clientName("main", i));
        writeGrf(work / s.name / "main.grf", names, 64, 7);
    }
    SiteServer server(site, s.delayMs);
    std::vector<double> runs, curls, floors;
    long peak = 0;
    bool ok = true;
    uintmax_t growth = 0;
    for (int k = 0; k < 3; ++k) {
        makeGame(game, s);
        std::error_code ec;
        const uintmax_t before = s.mainEntries > 0 ? fs::file_size(game / "data.grf") : 0;
        auto r = vorn::bench::run(
            {VORN_BENCH_TOOL, "--program-folder", game.string(), "update", server.url(), "--lang", "eng.json"});
        ok = ok && r.status == 0;
        runs.push_back(r.seconds);
        peak = std::max(peak, r.maxRssKiB);
        if (s.mainEntries > 0) growth = fs::file_size(game / "data.grf", ec) - before;
        curls.push_back(curlSeconds(work, server.url(), pending));
        floors.push_back(bytesAndOneFlush(site, pending, work / s.name / "floor.bin"));
    }
    const double run = vorn::bench::median(runs), curl = vorn::bench::median(curls);
    std::printf("%-44s run %7.3f s   curl %7.3f s   ratio %5.2f   peak %5.1f MiB%s\n", s.title, run, curl, run / curl,
                static_cast<double>(peak) / 1024.0, ok ? "" : "   (run FAILED)");
    const double floor = vorn::bench::median(floors);
    if (s.mainEntries > 0)
        std::printf(
            "%-44s bytes + one flush %7.4f s   run / floor %6.1f   curl + floor %7.3f s   ratio %5.2f   "
            "archive grew %.2f MiB\n",
            "", floor, run / floor, curl + floor, run / (curl + floor), static_cast<double>(growth) / (1 << 20));
    else
        std::printf("%-44s curl + one flush %7.3f s   ratio %5.2f\n", "", curl + floor, run / (curl + floor));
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
        {"grf1k", "300 small GRF updates into 1,000 entries", 300, 0, 4096, 0, 1000},
        {"grf10k", "300 small GRF updates into 10,000 entries", 300, 0, 4096, 0, 10000},
        {"grf100k", "300 small GRF updates into 100,000 entries", 300, 0, 4096, 0, 100000},
    };
    const fs::path work = fs::temp_directory_path() / "vorn-update-run-bench";
    for (const auto& s : scenarios) {
        bool wanted = argc <= 1;
        for (int i = 1; i < argc; ++i) wanted = wanted || std::string(argv[i]) == s.name;
        if (wanted) runScenario(s, work);
    }
    if (!std::getenv("BENCH_KEEP")) fs::remove_all(work);
    return 0;
}
