// The downloader against the curl command on the same 1 GiB body from a loopback server:
// throughput writing a file, throughput of curl without the disk, and the downloader's peak
// memory. Usage: download_bench [SIZE_MIB] [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BenchSupport.h"
#include "net/HttpClient.h"

using namespace vorn::bench;

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t total = mib << 20;

    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 24);

    Server server;
    server.http().Get("/file.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(total, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const size_t n = std::min(length, block.size() - offset % block.size());
                                     return sink.write(block.data() + offset % block.size(), n);
                                 });
    });
    server.start();
    const std::string url = server.url() + "/file.bin";
    const char* dir = std::getenv("BENCH_DIR");
    const auto out = std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) / "vorn-download-bench.bin";

    struct Contender {
        const char* name;
        std::vector<std::string> argv;
    };
    const std::vector<Contender> contenders = {
        {"vorn-tool download", {VORN_BENCH_TOOL, "download", url, out.string()}},
        {"curl -o FILE", {"curl", "-s", "-o", out.string(), url}},
        {"curl -o /dev/null", {"curl", "-s", "-o", "/dev/null", url}},
    };
    std::map<std::string, std::vector<double>> rates;
    std::map<std::string, long> peak;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another contender, so none always follows the same neighbour.
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto& c = contenders[(k + static_cast<size_t>(r)) % contenders.size()];
            std::filesystem::remove(out);
            RunResult res = run(c.argv);
            if (res.status != 0) {
                std::fprintf(stderr, "%s failed (status %d)\n", c.name, res.status);
                return 1;
            }
            rates[c.name].push_back(static_cast<double>(total) / (1 << 20) / res.seconds);
            peak[c.name] = std::max(peak[c.name], res.maxRssKiB);
        }
    }
    std::filesystem::remove(out);
    std::printf("download of %zu MiB from 127.0.0.1, %d rounds (median MiB/s, peak RSS)\n", mib, rounds);
    for (const auto& c : contenders)
        std::printf("  %-20s %8.0f MiB/s  %6.1f MiB\n", c.name, median(rates[c.name]), peak[c.name] / 1024.0);
    const double ours = median(rates["vorn-tool download"]);
    std::printf("  vs curl -o FILE: %.2f   vs curl -o /dev/null: %.2f\n", ours / median(rates["curl -o FILE"]),
                ours / median(rates["curl -o /dev/null"]));
    return 0;
}
